#pragma once
// Where a long load reports how far it has come: the calling window's progress bar
// (range 0 to 100). The loaders take a pointer; nullptr means nobody is watching.

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void SetProgress(int percent) = 0;
};

// Reports percent to sink when there is one.
inline void ReportProgress(ProgressSink* sink, int percent) {
  if (sink) sink->SetProgress(percent);
}

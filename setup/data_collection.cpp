/*
 * Turns stored pressure samples into numbered text lines and writes them to a file in one call.
 * WriteCollectionFile first builds the whole text through CollectionLine, which takes the fields
 * of one or two channels from the store, and only then touches the file. The store is one
 * process-wide object, so samples stay in it until they are overwritten or cleared.
 */
#include "setup/data_collection.h"

#include <algorithm>
#include <cstdio>

#include "platform/atomic_file.h"
#include "xmtrlink/number_text.h"

namespace {

const char* const kOutOfRangeText = "Out of range";
const char* const kGap = "   ";

// "%f" whatever the C library's locale, or "Out of range" for the marker.
std::string ValueText(float value, bool marker) {
  // The exact comparison works because 1234567 is below 2^24 and so has an exact float form.
  if (marker && value == SampleStore::kOutOfRange) return kOutOfRangeText;
  return FormatFixed(value, 0, 6);
}

// value, unit name, minimum and maximum of one channel, each behind the gap.
std::string ChannelFields(const SampleStore& store, int slot, int index, const std::string& unit) {
  const size_t at = SampleStore::At(slot, index);
  return kGap + ValueText(store.SampleValues[at], true) + kGap + unit + kGap +
         ValueText(store.SampleMins[at], false) + kGap + ValueText(store.SampleMaxes[at], false);
}

}  // namespace

// The date and time strings keep their old contents.
void SampleStore::ClearValues() {
  SampleValues.fill(0.0f);
  SampleMins.fill(0.0f);
  SampleMaxes.fill(0.0f);
}

SampleStore& CollectionStore() {
  // Allocated on first use and never deleted, so it stays usable even during static destruction at
  // exit.
  static SampleStore* store = new SampleStore;
  return *store;
}

std::string CollectionLine(const SampleStore& store, int index, int lineNumber,
                           const CollectionFileLayout& layout) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", lineNumber);
  const size_t p1 = SampleStore::At(SampleStore::kP1, index);
  std::string line = number;
  if (layout.twoSensors) {
    line += " " + layout.p1Label + ChannelFields(store, SampleStore::kP1, index, layout.p1UnitName);
    line += kGap + layout.p2Label + ChannelFields(store, SampleStore::kP2, index, layout.p2UnitName);
  } else {
    line += ChannelFields(store, SampleStore::kP1, index, layout.p1UnitName);
  }
  // Both channels share the time and date of the P1 slot.
  line += kGap + store.SampleTimes[p1] + kGap + store.SampleDates[p1] + "\r\n";
  return line;
}

std::string WriteCollectionFile(const std::string& path, bool append, const SampleStore& store,
                                int count, const CollectionFileLayout& layout) {
  std::string text;
  // A count of 12000 is cut to 10000 lines. Numbering starts at 1 in each call, also when
  // appending.
  const int lines = std::min(count, SampleStore::kMaxSamples);
  for (int j = 1; j <= lines; ++j) text += CollectionLine(store, j - 1, j, layout);
  platform::FileError error;
  const bool written = append ? platform::AppendToFile(path, text, &error)
                              : platform::WriteFileAtomically(path, text, &error);
  return written ? std::string() : "Unable to write " + error.Text();
}

#pragma once
// The configuration dialog's data collection: the store of samples, shared by every
// opening of the dialog while the program runs, and the text file the samples are
// written to when a run ends.

#include <array>
#include <cstdint>
#include <string>

// Four channel slots of kMaxSamples entries each: P1, P2, a third channel that is
// never filled, temperature.
struct SampleStore {
  static constexpr int kMaxSamples = 10000;
  static constexpr int kSlots = 4;
  static constexpr size_t kEntries = static_cast<size_t>(kMaxSamples) * kSlots;
  enum Slot : int { kP1 = 0, kP2 = 1, kThird = 2, kTemperature = 3 };
  // Stored instead of a P1 or P2 value whose channel status is 33.
  static constexpr float kOutOfRange = 1234567.0f;

  std::array<float, kEntries> SampleValues {};
  std::array<float, kEntries> SampleMins {};
  std::array<float, kEntries> SampleMaxes {};
  std::array<std::string, kEntries> SampleDates;
  std::array<std::string, kEntries> SampleTimes;

  static size_t At(int slot, int index) { return static_cast<size_t>(slot) * kMaxSamples + static_cast<size_t>(index); }
  // Clears the three float arrays.
  void ClearValues();
};

// The process's one store.
SampleStore& CollectionStore();

// What the file's lines carry besides the stored samples.
struct CollectionFileLayout {
  bool twoSensors = false;
  std::string p1Label, p2Label;        // two sensors only
  std::string p1UnitName, p2UnitName;
};

// One line of the file for store entry index, numbered lineNumber, with its CR LF.
std::string CollectionLine(const SampleStore& store, int index, int lineNumber,
                           const CollectionFileLayout& layout);

// Writes lines 1 to count (at most kMaxSamples) from store entries 0 to count - 1,
// appending to path or replacing it whole. An empty string when written, else the
// reason as the user reads it ("Unable to write <path>: <reason>").
std::string WriteCollectionFile(const std::string& path, bool append, const SampleStore& store,
                                int count, const CollectionFileLayout& layout);

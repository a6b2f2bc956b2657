// The EEPROM size probe against simulated parts that mirror as a smaller part does:
// it finds the size and leaves every byte of the part as it was.

#include <gtest/gtest.h>

#include <random>

#include "tests/modulelink/image_loader_fixture.h"

namespace {

using namespace loader_test;

class EeSizeTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    StartStack();
  }
  // Writes the probe makes (reads have Cmd2 bit 7 clear).
  size_t ProbeWrites() { return RequestsWith(kMemory, 0x88).size() + RequestsWith(kMemory, 0x89).size(); }
};

Bytes Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST_F(EeSizeTest, SizesAndWhatIsLeft) {
  struct Case {
    const char* name;
    int kb;
    bool blank;
    int expected;
  } cases[] = {
      {"16 KB", 16, false, 16},
      {"32 KB", 32, false, 32},
      {"64 KB", 64, false, 64},
      // A blank part shows the same bytes at 0x0000 and 0x4000; only the markers tell.
      {"blank 16 KB", 16, true, 16},
      {"blank 32 KB", 32, true, 32},
      {"blank 64 KB", 64, true, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stack->SetEepromSize(kQpi, 8, c.kb);
    if (!c.blank) stack->SetEeprom(kQpi, 8, 0, Noise(static_cast<size_t>(c.kb) * 1024, 7));
    const Bytes before = stack->Eeprom(kQpi);
    Server().ClearRequests();
    link.DetectEESize(128, 8, kQpiIndex);
    EXPECT_EQ(link.EeSizeKB, c.expected);
    EXPECT_EQ(stack->Eeprom(kQpi), before);
    EXPECT_EQ(ProbeWrites(), 6u);
  }
}

TEST_F(EeSizeTest, ThroughTheOverrideModuleAndArea) {
  stack->SetEepromSize(kQvi, 9, 64);
  stack->SetEeprom(kQvi, 9, 0, Noise(65536, 3));
  const Bytes before = stack->Eeprom(kQvi, 9);
  link.EeModuleOverride = kQvi;
  link.DetectEESize(128, 9, 0);
  EXPECT_EQ(link.EeSizeKB, 64);
  EXPECT_EQ(stack->Eeprom(kQvi, 9), before);
  for (const Bytes& r : RequestsWith(kMemory)) {
    EXPECT_EQ(sim::RequestDestinationModule(r), kQvi);
    EXPECT_EQ(r[kCmd2] & 0x0F, 9);
  }
}

// Without the bytes that were there the probe could not put them back: it writes
// nothing and settles on 16 KB.
TEST_F(EeSizeTest, NothingIsWrittenWhenTheReadsFail) {
  stack->SetEepromSize(kQpi, 8, 64);
  const Bytes before = stack->Eeprom(kQpi);
  struct Case {
    const char* name;
    sim::Fault::Kind kind;
    size_t length;
    size_t reads;
  } cases[] = {
      // A read without a reply is made once more; a reply cut after its header is none.
      {"no reply", sim::Fault::Kind::NoReply, 12, 2},
      {"a reply cut after its header", sim::Fault::Kind::ShortFrame, 12, 2},
      // A whole reply of a header alone (N 0) is a reply, but it brings no bytes.
      {"a reply without the data", sim::Fault::Kind::Overlong, 12, 1},
      // Nor does one a byte short: its address block would stand in for the last.
      {"a reply a byte short", sim::Fault::Kind::FewerData, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    sim::Fault fault;
    fault.kind = c.kind;
    fault.length = c.length;
    fault.times = -1;
    fault.cmd1 = kMemory;
    Server().AddFault(fault);
    link.DetectEESize(128, 8, kQpiIndex);
    Server().ClearFaults();
    EXPECT_EQ(link.EeSizeKB, 16);
    EXPECT_EQ(RequestsWith(kMemory, 0x08).size(), c.reads);
    EXPECT_EQ(ProbeWrites(), 0u);
    EXPECT_EQ(stack->Eeprom(kQpi), before);
  }
}

}  // namespace

// The data-log commands against a simulated modular instrument that serves
// fixtures/xmtr/log300.bin: listing, state, erase, and the upload block by block.

#include <fstream>
#include <iterator>

#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/xmtrlink/xmtr_test_support.h"

namespace xmtr_test {
namespace {

const std::string kLogFile = std::string(VELMORA_FIXTURES) + "/xmtr/log300.bin";

// The data-log utility's blocks: its port number as source network, the
// instrument's repository module 0x20, and module 0x10 for setup mode.
constexpr stAddress kLogBlock {5, 0xF0, 0x80, 40, 0xF0, 0x20};
constexpr stAddress kSetupBlock {5, 0xF0, 0x80, 40, 0xF0, 0x10};

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One log file only, so directory entry 1 is that file and entry 2 lies past the end. A test that
// needs another state changes the returned config before it builds its own simulator.
sim::K9300Config Instrument() {
  sim::K9300Config config;
  config.productId = "T800";
  config.modular = true;
  config.logFiles = {kLogFile};
  return config;
}

// The port refers to the simulator, so it is declared after it and destroyed before it.
class DataLogTest : public XmtrTest {
 protected:
  sim::K9300Sim instrument {Instrument()};
  sim::SimPort port {instrument, "COM5"};
  cXmtrComm comm;

  void SetUp() override {
    ASSERT_TRUE(port.Ok());
    app.PortText = "COM5";
  }

  // The upload as the utility runs it; what it would append to its file, or
  // nothing when the upload failed.
  std::optional<Bytes> Upload(uint8_t log, std::vector<size_t>* lengths = nullptr) {
    EXPECT_TRUE(comm.SetSetupMode(255, kSetupBlock));
    EXPECT_TRUE(comm.OpenLog(log, kLogBlock));
    Bytes file;
    bool failed = false;
    while (true) {
      // ReadLogBlock returns false both for the last block and for a failure, so LogReadFailed has
      // to be looked at before the return value.
      bool full = comm.ReadLogBlock(log, kLogBlock);
      if (comm.LogReadFailed) {
        failed = true;
        break;
      }
      if (lengths) lengths->push_back(comm.LogBlockLength);
      // Only the first LogBlockLength bytes belong to the file; behind a short last block the
      // buffer holds padding.
      file.insert(file.end(), comm.LogBlock.begin(), comm.LogBlock.begin() + static_cast<long>(comm.LogBlockLength));
      if (!full) break;
    }
    // Runs after a failure too, so the next upload on the same instrument starts with the log
    // closed and setup mode off.
    comm.CloseLog(log, kLogBlock);
    comm.SetSetupMode(0, kSetupBlock);
    if (failed) return std::nullopt;
    return file;
  }
};

TEST_F(DataLogTest, DirectoryEntryAndState) {
  EXPECT_EQ(comm.ReadLogState(kLogBlock), 0);
  EXPECT_EQ(comm.ReadLogDirectoryEntry(1, kLogBlock), "log300.bin");
  Bytes file = FileBytes(kLogFile);
  ASSERT_EQ(file.size(), 300u);
  // Listing an entry puts the head of the file into LogBlock, the same buffer the upload uses: 120
  // bytes arrive and the one after them is 0.
  EXPECT_TRUE(std::equal(comm.LogBlock.begin(), comm.LogBlock.begin() + 120, file.begin()));
  EXPECT_EQ(comm.LogBlock[120], 0);
  EXPECT_EQ(comm.LogTitle, "Tank farm pressure l") << "the first 20 characters of its 24";
  EXPECT_EQ(comm.LogModuleCount, 1);
  EXPECT_EQ(comm.LogSampleCount, 10u);
  EXPECT_EQ(Bytes(comm.LogStartTime.begin(), comm.LogStartTime.end()), Hex("E8 07 05 11 00 09 1E 00"));
  EXPECT_EQ(comm.ReadLogDirectoryEntry(2, kLogBlock), "") << "the listing ends at an empty name";
}

TEST_F(DataLogTest, StatusErrorsInTheListing) {
  // 0x10 is 16, the number the box shows.
  port.Server().AddFault({sim::Fault::Kind::GStat, 0x10, 0, 1, 0x51});
  ui.Expect("error 16");
  EXPECT_EQ(comm.ReadLogDirectoryEntry(1, kLogBlock), "log300.bin") << "the name found is still taken";

  sim::K9300Config collecting = Instrument();
  collecting.collecting = true;
  sim::K9300Sim busy(collecting);
  sim::SimPort busyPort(busy, "COM6");
  app.PortText = "COM6";
  EXPECT_EQ(comm.ReadLogState(kLogBlock), 'W');

  // No box is scripted for this status, so it has to show in the return value and GStatText alone.
  // The first erase uses the fault up; the second goes through and empties the listing.
  busyPort.Server().AddFault({sim::Fault::Kind::GStat, 0x13, 0, 1, 0x51});
  EXPECT_FALSE(comm.EraseAllLogs(kLogBlock));
  EXPECT_EQ(comm.GStatText, "Command 1 not supported in current mode");
  EXPECT_TRUE(comm.EraseAllLogs(kLogBlock));
  EXPECT_EQ(comm.ReadLogDirectoryEntry(1, kLogBlock), "");
}

TEST_F(DataLogTest, UploadIsByteExact) {
  std::vector<size_t> lengths;
  std::optional<Bytes> file = Upload(1, &lengths);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, FileBytes(kLogFile));
  // 128 + 128 + 44 = 300 bytes; the block that is not full ends the loop.
  EXPECT_EQ(lengths, (std::vector<size_t> {128, 128, 44}));
  // The short block's bytes past its length are zeros, never an earlier block's.
  EXPECT_TRUE(std::all_of(comm.LogBlock.begin() + 44, comm.LogBlock.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(instrument.SetupMode(0x10), 0);
}

TEST_F(DataLogTest, AFailureInMidUploadFailsTheUpload) {
  // Each fault lets the first block through and spoils the second. The reply's data begins at byte
  // 12 and the block length is its third byte, byte 14, so a frame cut to 14 bytes ends just
  // before it. A null box means that the failure must show none.
  struct Case {
    const char* name;
    sim::Fault fault;
    const char* box;
  } cases[] = {
      {"general status", {sim::Fault::Kind::GStat, 0x13, 0, 1, 0x52, -1, 1}, "error 19"},
      {"no reply", {sim::Fault::Kind::NoReply, 0, 0, 1, 0x52, -1, 1}, nullptr},
      {"block longer than the reply", {sim::Fault::Kind::ShortFrame, 0, 100, 1, 0x52, -1, 1}, nullptr},
      {"reply cut before its length byte", {sim::Fault::Kind::ShortFrame, 0, 14, 1, 0x52, -1, 1}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.Server().AddFault(c.fault);
    if (c.box) ui.Expect(c.box);
    std::vector<size_t> lengths;
    EXPECT_FALSE(Upload(1, &lengths));
    EXPECT_EQ(lengths, (std::vector<size_t> {128})) << "one good block, then the failure";
    // A failed read leaves length 0, so a caller that appends LogBlockLength bytes adds nothing
    // stale.
    EXPECT_EQ(comm.LogBlockLength, 0u);
    ui.Verify();
  }
}

}  // namespace
}  // namespace xmtr_test

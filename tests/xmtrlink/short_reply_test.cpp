// Replies whose data ends inside or before the last field a command decodes, from
// the simulated K9300 at 115200 baud: each command fails, says so in GStatText, and
// every member it would have decoded keeps what it held. The same command with the
// whole reply decodes, so no row passes by decoding nothing.

#include <functional>
#include <string>

#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/xmtrlink/xmtr_test_support.h"
#include "xmtrlink/number_text.h"

namespace xmtr_test {
namespace {

// Sends each command of a table three times: once with the whole reply and twice with the data cut
// short by a FewerData fault. Before a run, Mark fills the members of comm and app with values
// that stand out, and a snapshot function turns the ones that matter into a single string. After
// the whole reply that string must have changed; after a cut one it must be the same, with the run
// reporting failure. The whole run has to come first, because the length of its reply tells how
// many bytes the fault must drop.
const std::string kFewer = "The device returned fewer bytes than were read";
const std::string kLogFile = std::string(VELMORA_FIXTURES) + "/xmtr/log300.bin";
const stAddress kCommBlock {0x01, 0x80, 0x80, 40, 0xF0, 40};
const stAddress kLogBlock {0x01, 0xF0, 0x80, 40, 0xF0, 0x20};

// The second sensor lets the P2 and three-channel rows get a full reply, and the log file gives
// the directory and block rows a log to read.
sim::K9300Config Device() {
  sim::K9300Config config;
  config.sensors = 2;
  config.modular = true;
  config.logFiles = {kLogFile};
  config.collecting = true;
  return config;
}

// Floats enter the snapshots as text, so two values differ there only if the digits printed by
// FormatFixed differ.
std::string Number(double value) { return FormatFixed(value, 1, 3); }

class ShortReplyTest : public PacedK9300Test {
 protected:
  ShortReplyTest() : PacedK9300Test(Device()) {}

  void SetUp() override {
    PacedK9300Test::SetUp();
    // The same address 40 is passed as an argument by the identity, information text, description
    // and tag rows; ReadFirmwareVersion takes no argument.
    comm.FoundAddress = 40;
    comm.ModuleAddress = 40;
  }

  // Every member a row reads set to a value no reply of the device gives.
  void Mark() {
    // Resetting the text makes sure that a kFewer found after a run was written by that run and is
    // not left from the one before.
    comm.GStatText = "old";
    for (std::string* text :
         {&comm.SerialText, &comm.FirmwareText, &comm.FirmwareVersionText, &comm.P1TypeText, &comm.P2TypeText,
          &comm.P1LowerLimitText, &comm.P1UpperLimitText, &comm.P2LowerLimitText, &comm.P2UpperLimitText,
          &comm.SensorUnitName, &comm.InfoText, &comm.Description, &comm.TagNumber, &comm.AssetNumber,
          &comm.P1RawText, &comm.P1ValueText, &comm.P1MinText, &comm.P1MaxText, &comm.P2RawText,
          &comm.P2ValueText, &comm.P2MinText, &comm.P2MaxText, &comm.TempRawText, &comm.TempValueText,
          &comm.TempMinText, &comm.TempMaxText, &comm.P1UnitName, &comm.P2UnitName, &comm.TempUnitName,
          &comm.RecalApplyText, &comm.RecalMinText, &comm.RecalMaxText, &comm.LogTitle}) {
      *text = "old";
    }
    // RecalSeqA and RecalSeqB are left out on purpose of the check: after a prepared start they
    // keep what that exchange left, and the command under test runs on it.
    for (int* number : {&comm.P1Status, &comm.P2Status, &comm.TempStatus, &comm.P1AccuracyDecimals,
                        &comm.P1PrecisionDecimals, &comm.P2AccuracyDecimals, &comm.P2PrecisionDecimals,
                        &comm.TempAccuracyDecimals, &comm.TempPrecisionDecimals, &comm.P1UnitCode,
                        &comm.P2UnitCode, &comm.TempUnitCode, &comm.RecalPoint, &comm.RecalPointCount,
                        &app.UnitCode}) {
      *number = 77;
    }
    for (uint8_t* byte : {&comm.P1SensorUnitCode, &comm.P2SensorUnitCode, &comm.SensorUnitCode, &comm.ByteResult,
                          &comm.DampSettingsGStat, &comm.P1DampType, &comm.P2DampType, &comm.LogModuleCount}) {
      *byte = 77;
    }
    // 77 is exact as a float, so setting the mark again gives the same text in a snapshot.
    for (float* value : {&comm.P1LowerLimit, &comm.P1UpperLimit, &comm.P2LowerLimit, &comm.P2UpperLimit,
                         &comm.SensorUnitFactor, &app.Lsl, &app.Usl, &app.UnitFactor}) {
      *value = 77.0f;
    }
    comm.FirmwareVersion = 77.0;
    comm.LogSampleCount = 77;
    comm.LogBlock.fill(77);
    comm.LogStartTime.fill(77);
  }

  // Where the data of the reply to the last request with this Cmd1 ended (12 + N).
  size_t LastDataEnd(uint8_t cmd1) {
    // The two lists are read in parallel: entry i of the lengths belongs to request i.
    const auto requests = port.Server().Requests();
    const auto lengths = port.Server().ReplyLengths();
    // The index is tested before it is lowered, so the body sees size - 1 down to 0 and an empty
    // list is skipped without the unsigned index wrapping.
    for (size_t i = requests.size(); i-- > 0;) {
      // Replies below 12 + 6 = 18 bytes are passed over, so the subtraction gives at least 12. A
      // reply of 56 bytes, with 38 data bytes, gives 50.
      if (requests[i][kCmd1] == cmd1 && lengths[i] >= kHeaderSize + kAddressSize) return lengths[i] - kAddressSize;
    }
    // Zero is below every fieldEnd in the table, so a request that was not found stops the test at
    // the check on dataEnd.
    return 0;
  }
};

TEST_F(ShortReplyTest, ACommandWhoseReplyEndsInsideItsLastFieldFailsAndStoresNothing) {
  // The bar after every part keeps the borders visible: "a" and "" give "a||", while "" and "a"
  // give "|a|".
  auto texts = [](std::initializer_list<std::string> parts) {
    std::string all;
    for (const std::string& p : parts) all += p + "|";
    return all;
  };
  // Taking an int turns uint8_t members into numbers, not characters.
  auto i = [](int v) { return std::to_string(v); };
  // This and the snapshot functions below capture by reference, so every call reads the members as
  // they stand at that moment. That is what lets one function serve both before and after a run.
  auto statuses = [&] { return texts({i(comm.P1Status), i(comm.P2Status), i(comm.TempStatus)}); };
  auto readings = [&] {
    return statuses() + texts({i(comm.P1AccuracyDecimals), i(comm.P1PrecisionDecimals), i(comm.P2AccuracyDecimals),
                               i(comm.P2PrecisionDecimals), i(comm.TempAccuracyDecimals),
                               i(comm.TempPrecisionDecimals), comm.P1RawText, comm.P1ValueText, comm.P1MinText,
                               comm.P1MaxText, comm.P2RawText, comm.P2ValueText, comm.P2MinText, comm.P2MaxText,
                               comm.TempRawText, comm.TempValueText, comm.TempMinText, comm.TempMaxText});
  };
  auto units = [&] {
    return statuses() + texts({i(comm.P1UnitCode), i(comm.P2UnitCode), i(comm.TempUnitCode), comm.P1UnitName,
                               comm.P2UnitName, comm.TempUnitName, i(comm.P1PrecisionDecimals),
                               i(comm.TempAccuracyDecimals), i(app.UnitCode)});
  };
  // Both unit factors are included, the one in comm and the one in app, since the two lookup rows
  // share this snapshot.
  auto lookup = [&] {
    return texts({comm.SensorUnitName, i(comm.SensorUnitCode), Number(comm.SensorUnitFactor), Number(app.UnitFactor)});
  };
  // Adding lookup makes a sensor information read that fails also answer for the unit name and
  // factors.
  auto sensor = [&] {
    return texts({comm.P1TypeText, comm.P2TypeText, i(comm.P1SensorUnitCode), i(comm.P2SensorUnitCode),
                  Number(comm.P1LowerLimit), Number(comm.P1UpperLimit), Number(comm.P2LowerLimit),
                  Number(comm.P2UpperLimit), comm.P1LowerLimitText, comm.P1UpperLimitText, comm.P2LowerLimitText,
                  comm.P2UpperLimitText}) +
           lookup();
  };
  auto script = [&] {
    return texts({i(comm.P1Status), i(comm.RecalSeqA), i(comm.RecalSeqB), i(comm.RecalPoint),
                  i(comm.RecalPointCount), comm.RecalApplyText, comm.RecalMinText, comm.RecalMaxText});
  };
  // Serves both as the command of the start row and as the preparation of the next-point, save and
  // finish rows. It sets the sequence pair to 0 and 1, so every script begins from the same state,
  // whatever the run before left.
  auto startScript = [&] {
    comm.RecalSeqA = 0;
    comm.RecalSeqB = 1;
    comm.RecalStart(kBlock);
  };
  // A channel command took its reply when LastGStat says so.
  auto judged = [this](std::function<void()> command) -> std::function<bool()> {
    // The command is copied into the returned function, so it is still there after judged has
    // returned. Mark does not touch LastGStat, which is 0 after a whole reply; a cut run can
    // therefore report failure only if the command itself changes it.
    return [this, command] {
      command();
      return comm.LastGStat == 0;
    };
  };
  auto logHead = [&] {
    std::string bytes;
    // The space keeps neighbouring numbers apart: 1 and 12 would otherwise read the same as 11 and
    // 2.
    for (uint8_t b : comm.LogBlock) bytes += i(b) + " ";
    for (uint8_t b : comm.LogStartTime) bytes += i(b) + " ";
    return texts({bytes, i(comm.LogModuleCount), comm.LogTitle, i(static_cast<int>(comm.LogSampleCount))});
  };
  // The log rows capture name and byte by reference, so both must be declared before the table and
  // outlive it.
  std::string name;
  uint8_t byte = 0;

  // The field is the half-open range from fieldAt to fieldEnd, counted from the start of the reply
  // with its 12 header bytes. For the identity row, 42 and 50 mean reply bytes 42 to 49, which are
  // data bytes 30 to 37.
  struct Case {
    const char* name;
    uint8_t cmd1;                         // the exchange whose reply is cut
    size_t fieldAt, fieldEnd;             // the last field it decodes, in reply bytes
    std::function<void()> prepare;        // what goes before it, whole; may be null
    std::function<bool()> run;            // true: the command took the reply
    std::function<std::string()> stored;  // null: it stores nothing, its result says it all
  } cases[] = {
      {"identity: the firmware text", 0x02, 42, 50, nullptr, [&] { return comm.ReadIdentity(kCommBlock, 40); },
       [&] { return texts({comm.SerialText, comm.FirmwareText}); }},
      {"firmware version", 0x02, 42, 50, nullptr, [&] { return comm.ReadFirmwareVersion(); },
       [&] { return texts({comm.FirmwareVersionText, Number(comm.FirmwareVersion)}); }},
      {"sensor information P1: its upper range end", 0x02, 22, 26, nullptr,
       [&] { return comm.ReadSensorInfoP1(kBlock); }, sensor},
      {"sensor information P2: its upper range end", 0x02, 22, 26, nullptr,
       [&] { return comm.ReadSensorInfoP2(kBlock); }, sensor},
      {"information block text", 0x02, 48, 92, nullptr, [&] { return comm.ReadInfoBlockText(kBlock, 40); },
       [&] { return comm.InfoText; }},
      {"sensor limits: the upper one", 0x02, 96, 100, nullptr, [&] { return comm.ReadSensorLimits(kBlock); },
       [&] { return texts({Number(app.Lsl), Number(app.Usl)}); }},
      {"description", 0x02, 14, 142, nullptr, [&] { return comm.ReadDescription(kBlock, 40); },
       [&] { return comm.Description; }},
      {"tag and asset: the asset", 0x02, 46, 78, nullptr, [&] { return comm.ReadTagAsset(kBlock, 40); },
       [&] { return texts({comm.TagNumber, comm.AssetNumber}); }},
      {"output type", 0x05, 14, 15, nullptr, [&] { return comm.ReadOutputType(kBlock); },
       [&] { return i(comm.ByteResult); }},
      {"setup mode: its status", 0x09, 12, 13, nullptr, [&] { return comm.SetSetupMode(0, kBlock); }, nullptr},
      {"second-sensor probe: the P2 status", 0x04, 12, 13, nullptr, [&] { return comm.ProbeSecondSensor(kBlock) == 0; },
       nullptr},
      {"readings of three channels with minimum and maximum: the temperature's maximum", 0x04, 56, 60, nullptr,
       judged([&] { comm.ReadMeasurements(true, true, true, kBlock, true, 1, 1); }), readings},
      {"readings of P1: its reading", 0x04, 16, 20, nullptr,
       judged([&] { comm.ReadMeasurements(true, false, false, kBlock, false, 1, 1); }), readings},
      {"minimum and maximum reset: the temperature's maximum", 0x04, 56, 60, nullptr,
       judged([&] { comm.ResetMinMax(true, true, true, kBlock, true, 1, 1); }), readings},
      {"units of three channels: the temperature's name", 0x03, 54, 66, nullptr,
       judged([&] { comm.ReadUnits(true, true, true, kBlock); }), units},
      {"units written for P1 and temperature: the temperature's name", 0x03, 36, 48, nullptr,
       [&] {
         // Here the two codes are input, so they replace the mark just before the request. With P2
         // left out, the temperature's name lies at 36 to 48, 18 bytes earlier than in the row
         // that reads three channels.
         comm.P1UnitCode = 0;
         comm.TempUnitCode = 1;
         const bool written = comm.WriteUnits(true, false, true, kBlock);
         // Back to the mark: the codes went out from these members; the names and
         // decimals tell whether the reply was decoded.
         comm.P1UnitCode = comm.TempUnitCode = 77;
         return written;
       },
       units},
      {"sensor unit lookup: the factor", 0x03, 26, 30, nullptr,
       judged([&] {
         // The code is input that overwrites the mark. The lookup snapshot does not contain
         // P1SensorUnitCode, so it need not be set back.
         comm.P1SensorUnitCode = 2;
         comm.LookupSensorUnit(kBlock, 0);
       }),
       lookup},
      {"unit factor lookup: the factor", 0x03, 26, 30, nullptr,
       [&] {
         // The unit code to look up is input, and the result is kept in found so that the mark can
         // be restored before returning.
         app.UnitCode = 3;
         const bool found = comm.LookupUnitFactor(kBlock);
         app.UnitCode = 77;
         return found;
       },
       lookup},
      {"damping settings: the P2 type", 0x08, 23, 24, nullptr,
       [&] { return comm.ReadDampSettings(true, true, false, kBlock); },
       [&] { return texts({i(comm.DampSettingsGStat), i(comm.P1DampType), i(comm.P2DampType)}); }},
      {"zero of three channels: the temperature's status", 0x06, 14, 15, nullptr,
       judged([&] { comm.RecalZero(true, true, true, kBlock); }), statuses},
      {"factory calibration restored for P1", 0x06, 12, 13, nullptr,
       judged([&] { comm.RestoreFactoryCal(true, false, false, kBlock); }), statuses},
      {"recalibration start: the maximum", 0x06, 26, 30, nullptr, judged(startScript), script},
      {"recalibration next point: the maximum", 0x06, 26, 30, startScript,
       judged([&] { comm.RecalNextPoint(kBlock); }),
       script},
      {"recalibration point saved: the maximum", 0x06, 26, 30, startScript,
       [&] {
         // The text to send is in the script snapshot too, so it must be back at "old" before the
         // comparison; otherwise a cut run would look as if it had stored something.
         comm.RecalApplyText = "0.5";
         const bool saved = comm.RecalSavePoint(kBlock);
         comm.RecalApplyText = "old";  // sent, not decoded
         return saved;
       },
       script},
      {"recalibration finish: the second sequence byte", 0x06, 15, 16, startScript,
       [&] { return comm.RecalFinish(kBlock); }, script},
      {"data-log directory entry: the log's head", 0x51, 30, 150, nullptr,
       [&] {
         // An empty name is how this command reports failure, so it is turned into the bool the
         // table expects.
         name = comm.ReadLogDirectoryEntry(1, kLogBlock);
         return !name.empty();
       },
       logHead},
      {"data-log state", 0x51, 12, 13, nullptr,
       [&] {
         // The state comes back as a byte and not as success or failure; only 'W', the state given
         // by the whole reply, counts as taken.
         byte = comm.ReadLogState(kLogBlock);
         return byte == 'W';
       },
       nullptr},
      {"data-log block: its last byte", 0x52, 20, 148, [&] { ASSERT_TRUE(comm.OpenLog(1, kLogBlock)); },
       [&] { return comm.ReadLogBlock(1, kLogBlock); }, logHead},
  };
  // Prepared, marked, run; the mark as it stood before the run.
  auto start = [&](const Case& c) {
    // Preparation comes before Mark because its exchange decodes into the same members and would
    // wipe out the mark. An ASSERT failing in there leaves only the lambda: the test is marked as
    // failed but goes on.
    if (c.prepare) c.prepare();
    Mark();
    return c.stored ? c.stored() : "";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole reply: taken, and decoded.
    std::string marked = start(c);
    // The cuts below are measured from this reply, so a command that fails on it ends the whole
    // test.
    ASSERT_TRUE(c.run()) << comm.GStatText;
    if (c.stored) {
      EXPECT_NE(c.stored(), marked);
    }
    // Taken right after the whole run, since the search finds the latest matching request and a
    // later call would measure a shortened reply.
    const size_t dataEnd = LastDataEnd(c.cmd1);
    // Both cut positions are below fieldEnd, so this also keeps the unsigned dataEnd - end from
    // wrapping.
    ASSERT_GE(dataEnd, c.fieldEnd);

    // The data ending one byte into the last field, and before it.
    for (size_t end : {c.fieldEnd - 1, c.fieldAt}) {
      SCOPED_TRACE(testing::Message() << "data ending at byte " << end);
      // Each cut gets a fresh preparation and mark. For one-byte fields, such as 12 to 13, both
      // positions are 12 and the same cut is run twice.
      marked = start(c);
      // The fault is added only after start, because the preparation of a script row uses the same
      // Cmd1 and would be hit instead. With dataEnd at 50 and a field from 42 to 50, the ends 49
      // and 42 drop 1 byte and then 8.
      port.Server().AddFault({sim::Fault::Kind::FewerData, 0, dataEnd - end, 1, c.cmd1});
      EXPECT_FALSE(c.run());
      EXPECT_EQ(comm.GStatText, kFewer);
      if (c.stored) {
        EXPECT_EQ(c.stored(), marked);
      }
      // A fault left over could shorten the preparation of the next cut or the whole reply of the
      // next row.
      port.Server().ClearFaults();
    }
  }
}

}  // namespace
}  // namespace xmtr_test

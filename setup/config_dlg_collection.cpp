// The configuration dialog's data collection: a number of readings at a fixed
// interval into the sample store, then into the text file the user chose.

#include <ctime>

#include "platform/clock.h"
#include "platform/ui.h"
#include "setup/config_dlg_steps.h"
#include "setup/data_collection.h"
#include "setup/recal_texts.h"
#include "setup/settings_converters.h"
#include "xmtrlink/number_text.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

using platform::GetUi;

const char* const kCaption = "Data Collection";
// Also stands in for a pressure value when the record's decimals byte is negative.
const char* const kNoTemperature = "      ----------";
constexpr uint8_t kCmdReadings = 0x04;
constexpr uint8_t kWithMinMax = 0x02, kP1Bit = 0x10, kP2Bit = 0x20, kTempBit = 0x80;
// One channel's record: status at 0, decimals at 2, then four-byte floats for the reading at 4,
// minimum at 8 and maximum at 12, which ends it at 16.
constexpr size_t kRecordSize = 16;
constexpr uint8_t kStatusOutOfRange = 33;

void Warn(const std::string& text) {
  GetUi().MessageBox(text, kCaption, platform::MB_OK | platform::MB_ICONWARNING);
}

// Text that does not fit the 32-byte buffer comes back empty, since strftime then returns 0.
std::string LocalTimeText(std::time_t now, const char* format) {
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  const size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace

// Cancelling the file box leaves the earlier path in place. The file need not exist yet, because
// the run writes it.
void ConfigDlgSteps::OnBnClickedFile() {
  platform::FileRequest request;
  request.filter = "Data Files (*.txt)|*.txt|All Files (*.*)|*.*||";
  request.defaultExtension = ".csv";
  request.mustExist = false;
  if (auto path = GetUi().OpenFile(request)) {
    OutputPath = *path;
    ShowMembers();
  }
}

void ConfigDlgSteps::OnBnClickedAppend() { AppendToFile = AppendToFile == 0 ? 1 : 0; }

void ConfigDlgSteps::BuildCollectRequest() {
  // P1 and temperature are requested every time, P2 only when its channel is on: 0x92 without P2,
  // 0xB2 with it.
  const auto cmd2 = static_cast<uint8_t>(kWithMinMax | kP1Bit | (ChannelP2 ? kP2Bit : 0) | kTempBit);
  CollectRequest = BuildXmtrRequest(kCmdReadings, cmd2, 0, nullptr, 0, Address);
}

// Stores one reading of the active channels at index and returns true, or returns false before any
// text or store entry has changed. CollectRequest must have been built first.
bool ConfigDlgSteps::TakeSample(int index) {
  const int channels = 1 + (ChannelP2 ? 1 : 0) + (ChannelTemp ? 1 : 0);
  // Gives 26 for one channel and 42 for three. Whether the reply is complete is judged below, from
  // ReplyLength.
  const auto firstRead = static_cast<uint8_t>(18 + 8 * channels);
  const bool exchanged = Comm.SerialTransact(CollectRequest, 18, CollectReply, firstRead);
  // A missed or refused reply is no sample: nothing of an earlier one is repeated.
  // Neither is one whose data ends before the last record does: the address block
  // behind the data is no reading.
  if (!exchanged || CollectReply[kGStat] != 0 ||
      ReplyDataEnd(CollectReply, Comm.ReplyLength) < kData + kRecordSize * channels) {
    return false;
  }
  auto floatAt = [this](size_t at) { return ReplyDataFloat(CollectReply, at, Comm.ReplyLength); };
  SampleStore& store = CollectionStore();
  size_t at = kData;
  // Reads the record at the shared position and moves on to the next, so the calls must follow the
  // order of the records in the reply: P1, P2, then temperature.
  auto takePressure = [&](int slot, std::string& value, std::string& low, std::string& high) {
    const uint8_t status = CollectReply[at];
    // The byte is signed: 0xFF is -1 and shows dashes, 2 shows two decimals.
    const int decimals = static_cast<int8_t>(CollectReply[at + 2]);
    const float reading = floatAt(at + 4);
    const float minimum = floatAt(at + 8);
    const float maximum = floatAt(at + 12);
    value = decimals < 0 ? kNoTemperature : FormatFixed(reading, 12, decimals);
    low = FormatFixed(minimum, 12, decimals);
    high = FormatFixed(maximum, 12, decimals);
    const size_t entry = SampleStore::At(slot, index);
    // A hard over-range reading is stored as the marker, while its minimum and maximum are kept as
    // received.
    store.SampleValues[entry] = status == kStatusOutOfRange ? SampleStore::kOutOfRange : reading;
    store.SampleMins[entry] = minimum;
    store.SampleMaxes[entry] = maximum;
    at += kRecordSize;
    return status;
  };
  // Statuses other than 32 and 0 leave the colour as it was.
  auto colour = [this](Field field, uint8_t status) {
    if (status == 32) SetFieldColor(field, kFaultColor);
    else if (status == 0) SetFieldColor(field, kNormalColor);
  };

  colour(Field::P1, takePressure(SampleStore::kP1, Comm.P1ValueText, Comm.P1MinText, Comm.P1MaxText));
  // One clock reading serves both date and time; two could straddle midnight and pair the old date
  // with the new time.
  const std::time_t now = platform::GetClock().Now();
  store.SampleDates[static_cast<size_t>(index)] = LocalTimeText(now, "%m/%d/%Y");
  store.SampleTimes[static_cast<size_t>(index)] = LocalTimeText(now, "%H:%M:%S");
  if (ChannelP2) {
    const uint8_t status = takePressure(SampleStore::kP2, Comm.P2ValueText, Comm.P2MinText, Comm.P2MaxText);
    if (XmtrApp().TwoSensorDevice == 1) colour(Field::P2, status);
  }
  if (ChannelTemp) {
    const int decimals = static_cast<int8_t>(CollectReply[at + 2]);
    const float reading = floatAt(at + 4);
    Comm.TempValueText = decimals >= 0 ? FormatFixed(reading, 12, decimals) : kNoTemperature;
    const size_t entry = SampleStore::At(SampleStore::kTemperature, index);
    store.SampleValues[entry] = reading;
    store.SampleMins[entry] = floatAt(at + 8);
    store.SampleMaxes[entry] = floatAt(at + 12);
  }
  return true;
}

void ConfigDlgSteps::OnBnClickedStart() {
  const std::string p2Label = Comm.P2TypeText;
  if (!ExchangeControls()) return;
  // The refusals down to the empty path all come before any control is disabled, so their early
  // returns have nothing to restore.
  if (IntervalSeconds > kMaxIntervalSeconds) {
    Warn("Max interval is 300 seconds");
    return;
  }
  // The store holds 10000 samples; more would overwrite the first ones.
  if (SampleCount > SampleStore::kMaxSamples) {
    Warn("Max number of samples is 10000");
    return;
  }
  XmtrAppState& app = XmtrApp();
  // The module is looked up again because a finished live reading leaves DstMod at the default 64.
  // It must be set before BuildCollectRequest puts the address into the request.
  int32_t module = Address.DstMod;
  GetModuleAddress(app.GetSetting(app.QPIAddressEntry, "64"), module);
  Address.DstMod = static_cast<uint8_t>(module);
  if (OutputPath.empty()) {
    Warn("No output file selected");
    return;
  }

  LoopScope loop(*this);
  if (ResetMinMaxCheck) {
    Comm.ResetMinMax(ChannelP1, ChannelP2, ChannelTemp, Address, WithMinMax, P1Display, P2Display);
  }
  const int runControls[] = {IDC_CFG_SAMPLE_COUNT, IDC_CFG_START, IDC_CFG_READ, IDC_CFG_ZERO,
                             IDC_CFG_FILE, IDC_CFG_APPEND, IDC_CFG_INTERVAL};
  // The waits pump messages, so clicks still arrive during the run. With Start and Read disabled,
  // no second loop can begin inside this one.
  for (int id : runControls) Enable(id, false);
  Enable(IDC_CFG_STOP_COLLECT);
  CollectionStore().ClearValues();
  BuildCollectRequest();
  ExchangeControls();

  // During the run this is the number of the sample being awaited: 1 at first, 4 once three are
  // stored.
  SamplesTaken = 1;
  int stored = 0;
  const auto intervalMs = static_cast<uint64_t>(static_cast<double>(IntervalSeconds) * 1000.0);
  for (int count = 0; count < SampleCount; ++count) {
    // The wait comes before the sample, so three samples at 5 seconds take at least 15 seconds. At
    // interval 0 it returns at once, and the Pump below is what lets Stop through.
    if (!WaitUnlessStopped(intervalMs)) break;
    Pump();
    if (StopRequested) break;
    if (IntervalSeconds > 0 && !WaitUnlessStopped(IntervalSeconds)) break;
    // A missed sample leaves stored unchanged, so the next one fills the same slot without a gap.
    // The pass still counts: ten passes with two misses give eight samples.
    const bool taken = TakeSample(stored);
    // A lost line ends the run; what was taken goes to the file.
    if (!taken && ReportLostLine(Comm)) break;
    ShowMembers();
    RepaintNow();
    if (taken) {
      ++stored;
      ++SamplesTaken;
    }
  }

  // What the run really took, which the file then holds.
  SamplesTaken = stored;
  for (int id : runControls) Enable(id);
  Enable(IDC_CFG_STOP_COLLECT, false);
  ShowMembers();
  // Cleared only after the loop, so that a Stop from this run does not end the next one at once.
  StopRequested = 0;
  ExchangeControls();
  // Runs after a stop or a lost line too, and with 0 samples when none was taken.
  WriteSamples(p2Label, stored);
  ShowMembers();
}

void ConfigDlgSteps::WriteSamples(const std::string& p2Label, int stored) {
  CollectionFileLayout layout;
  layout.twoSensors = ChannelP2 != 0;
  // A failed read leaves the label as the dialog shows it, upper limit included.
  if (Comm.ReadSensorInfoP1(Address)) Comm.P1TypeText += Comm.P1UpperLimitText;
  layout.p1Label = Comm.P1TypeText;
  layout.p2Label = p2Label;
  layout.p1UnitName = Comm.P1UnitName;
  layout.p2UnitName = Comm.P2UnitName;
  // Only the first stored entries belong to this run. An empty result means the file was written.
  const std::string failure =
      WriteCollectionFile(OutputPath, AppendToFile == 1, CollectionStore(), stored, layout);
  if (!failure.empty()) GetUi().MessageBox(failure, kCaption, platform::MB_OK | platform::MB_ICONERROR);
}

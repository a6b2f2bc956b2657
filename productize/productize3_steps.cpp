/*
 * Runs a temperature-offset transfer and four functional tests on a module stack, talking to the
 * modules through Link. OnInitDialog has to run first, because it copies product, port and baud
 * rate from the shared state and the profile and sets up the log. The offset transfer is
 * table-driven: SequenceFor picks a step list for the product and RunTempOffset executes it. The
 * handlers work inside a Busy scope, report through StatusText, the log and the group captions,
 * and call Finish once that scope has closed.
 */
#include "productize/productize3_steps.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "modulelink/frame.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/ui.h"

namespace {

// The operator prompt in RunTempOffset names this port in its text, so the two must change
// together.
const char kReferencePort[] = "COM1";

// One step of a temperature-offset sequence.
struct OffsetStep {
  // ToReference and ToStack only switch the port that later steps use; Box waits for the operator.
  // Kinds that address no module leave module at 0.
  enum Kind { Read, Box, ToReference, Reference, ToStack, WriteAndCopy } kind;
  uint8_t module = 0;
  // Matters for Read alone: false lets the run continue after a failed read.
  bool tested = false;
};

using Sequence = std::vector<OffsetStep>;

// The measurement modules and the communication module each get the reference's
// offset; the sequences differ by product family.
const Sequence& T8Sequence() {
  // Has no ToReference step, so the second read of 64 still goes to the stack's port.
  static const Sequence s = {
      {OffsetStep::Read, 40, false}, {OffsetStep::Read, 40, true},  {OffsetStep::Read, 32, true},
      {OffsetStep::Read, 64, true},  {OffsetStep::Box},             {OffsetStep::Read, 64, true},
      {OffsetStep::Reference, 64},   {OffsetStep::ToStack},         {OffsetStep::WriteAndCopy, 64},
      {OffsetStep::WriteAndCopy, 32}, {OffsetStep::WriteAndCopy, 40}};
  return s;
}

// After ToReference the second read of 64 goes out on the reference port, and its result is not
// tested. ToStack must precede the writes, or they would go to the reference port as well.
const Sequence& TransmitterSequence() {
  static const Sequence s = {
      {OffsetStep::Read, 40, false}, {OffsetStep::Read, 40, true},      {OffsetStep::Read, 64, false},
      {OffsetStep::Box},             {OffsetStep::ToReference},         {OffsetStep::Read, 64, false},
      {OffsetStep::Reference, 64},   {OffsetStep::ToStack},             {OffsetStep::WriteAndCopy, 40},
      {OffsetStep::WriteAndCopy, 64}};
  return s;
}

const Sequence& Kr9bSequence() {
  static const Sequence s = {
      {OffsetStep::Read, 40, false}, {OffsetStep::Read, 40, true},  {OffsetStep::Read, 68, true},
      {OffsetStep::Read, 64, true},  {OffsetStep::Box},             {OffsetStep::ToReference},
      {OffsetStep::Read, 64, false}, {OffsetStep::Reference, 64},   {OffsetStep::ToStack},
      {OffsetStep::WriteAndCopy, 40}, {OffsetStep::WriteAndCopy, 68}, {OffsetStep::WriteAndCopy, 64}};
  return s;
}

// Matches the product code exactly and returns nullptr for any other, which the caller must check
// before RunTempOffset. The lists are static, so the pointer stays valid.
const Sequence* SequenceFor(const std::string& product) {
  if (product == "T800" || product == "T802") return &T8Sequence();
  for (const char* p : {"930A", "930B", "930C", "930D", "932A", "932B", "932C", "932D"}) {
    if (product == p) return &TransmitterSequence();
  }
  if (product == "KR9B") return &Kr9bSequence();
  return nullptr;
}

void Warning(const std::string& text) { platform::ShowMessage(text, platform::MB_OK | platform::MB_ICONWARNING); }

}  // namespace

Productize3Steps::Productize3Steps(ProductizeState& state) : state_(state) {}

void Productize3Steps::OnInitDialog() {
  StepProduct = state_.ProductCode;
  StepBaudText = platform::OpenProfile("Brenlow")->GetString("Addressing", "Baud", "");
  Link.LinkPortName = state_.CurrentPort;
  for (size_t i = 0; i < GroupCaption.size(); ++i) GroupCaption[i] = std::to_string(i + 1) + ":";
  ProductLine = "Product ID: " + state_.ProductCode;
  SerialLine = "S/N: " + state_.ProductSerialNumber;
  PortLine = "Port: " + state_.CurrentPort;
  ShowMembers();
  RepaintNow();
  Log.Product = state_.ProductCode;
  Log.SerialNumber = state_.ProductSerialNumber;
  Log.Port = state_.CurrentPort;
  Log.LogFilePath = state_.ProductizeLogPath;
}

// group counts from 1: SetCaption(2, true) puts "2: Done" into GroupCaption[1]. A group of 0 would
// index far outside the captions.
void Productize3Steps::SetCaption(int group, bool done) {
  GroupCaption[static_cast<size_t>(group - 1)] = std::to_string(group) + (done ? ": Done" : ": Failed");
}

void Productize3Steps::Finish() {
  ShowMembers();
  RepaintNow();
}

// Needs a product that SequenceFor knows, since the pointer is not checked here. A failure returns
// at once: modules already written keep the new offset, and Link may still be on the reference
// port, which the caller resets.
bool Productize3Steps::RunTempOffset() {
  const Sequence* sequence = SequenceFor(StepProduct);
  for (const OffsetStep& step : *sequence) {
    const stAddress to = TestAddressOf(step.module);
    bool ok = true;
    switch (step.kind) {
      case OffsetStep::Read:
        ok = Link.ReadTempOffset(to);
        break;
      case OffsetStep::Box:
        platform::GetUi().MessageBox("Click OK when K9300 on COM1 is available", state_.CurrentPort, platform::MB_OK);
        break;
      case OffsetStep::ToReference:
        Link.LinkPortName = kReferencePort;
        break;
      case OffsetStep::Reference:
        ok = Link.ReadReferenceOnCom1(to);
        // A value that is no number would be written into every module as an offset.
        if (ok && !std::isfinite(Link.ReferenceValue)) ok = false;
        // Kept only after a good reading. A failed Reference step ends the run, so the
        // WriteAndCopy steps, which come later in each list, never use a value from an earlier
        // run.
        if (ok) ReferenceValue = Link.ReferenceValue;
        break;
      case OffsetStep::ToStack:
        Link.LinkPortName = state_.CurrentPort;
        break;
      case OffsetStep::WriteAndCopy:
        // The block is copied only if the write succeeded.
        ok = Link.WriteTempOffset(to, ReferenceValue) && Link.CopyTempOffsetBlock(to);
        break;
    }
    // In the T8 list, a failure of the first read of 40 is passed over, while a failure of the
    // second, which is tested, ends the run.
    const bool looked = step.kind == OffsetStep::Reference || step.kind == OffsetStep::WriteAndCopy || step.tested;
    if (looked && !ok) return false;
  }
  return true;
}

void Productize3Steps::OnBnClickedTempOffset() {
  {
    Busy busy(*this);
    Link.LinkPortName = state_.CurrentPort;
    StatusText = "Working...";
    Finish();
    if (!SequenceFor(StepProduct)) {
      StatusText = "Temp offset not performed (product not compatible, e.g. QRX VLT Rack)";
      WriteLog(StatusText);
    } else if (RunTempOffset()) {
      StatusText = "Temp offset complete";
      WriteLog(StatusText);
      SetCaption(1, true);
    } else {
      StatusText = "Temp offset failed";
      WriteLog(StatusText);
      SetCaption(1, false);
    }
    // A run that fails at the Reference step can stop before ToStack. The USB, SD card and clock
    // tests use the link's port as they find it, so it is put back here.
    Link.LinkPortName = state_.CurrentPort;
  }
  Finish();
}

void Productize3Steps::OnBnClickedQuickTest() {
  RepaintNow();
  {
    Busy busy(*this);
    ExchangeControls();
    Link.LinkBaudRate = std::atoi(StepBaudText.c_str());
    Link.LinkPortName = state_.CurrentPort;
    // In the lists below, 24 is the one module without a case of its own, so the default text
    // belongs to it.
    auto failureText = [](uint8_t module) -> const char* {
      switch (module) {
        case 64: return "QPI quick test failed";
        case 65: return "QVI quick test failed";
        case 40: return "Comm Board quick test failed";
        case 32: return "Repository quick test failed";
        case 16: return "Control quick test failed";
        case 17: return "Graphics quick test failed";
        default: return "Power Supply quick test failed";
      }
    };
    bool passed = false;
    if (StepProduct == "T800" || StepProduct == "T802") {
      passed = true;
      // Module 64 is read twice, before and after 65. The first failure ends the pass, so
      // StatusText names the first module that failed.
      for (uint8_t module : {64, 65, 64, 40, 32, 16, 17, 24}) {
        if (!Link.QuickTestRead(TestAddressOf(module))) {
          StatusText = failureText(module);
          passed = false;
          break;
        }
      }
      for (uint8_t module : {65, 40, 32, 16, 17, 24, 64}) {
        // Covers a failed read pass as well as a failed identify in the previous round, so no
        // later module overwrites the failure text.
        if (!passed) break;
        if (!Link.QuickTestIdentify(TestAddressOf(module))) {
          StatusText = failureText(module);
          passed = false;
        }
      }
    }
    if (passed) {
      StatusText = "Quick test passed for all modules";
      SetCaption(5, true);
    }
    WriteLog(StatusText);
  }
  Finish();
}

// Takes two readings that must differ: with setup 4 selected the power module must not report USB,
// with setup 3 it must. A reading stuck on either answer therefore fails.
void Productize3Steps::OnBnClickedUsbIsolationTest() {
  {
    Busy busy(*this);
    const stAddress comm = TestAddressOf(40);
    const stAddress power = TestAddressOf(24);
    // The module reports its finding as the test code 0x63; no reply, or a reply
    // with a general status, is no finding at all.
    auto usbSeen = [&]() -> std::optional<bool> {
      std::optional<uint8_t> code = Link.UsbIsolationRead(power);
      // The missing reply is tested first, so the status byte is looked at only after a reply.
      if (!code || Link.TestReply[kGStat] != 0) return std::nullopt;
      return *code == 0x63;
    };
    if (!Link.SelectUsbSetup(4, comm)) Warning("ERROR selecting USB Setup " + state_.CurrentPort);
    platform::SleepMs(20);
    std::optional<bool> isolated = usbSeen();
    bool passed = false;
    // Despite its name, isolated is true when code 0x63 was reported. The second half runs only
    // after a valid answer with another code; 0x63 or no finding fails the test here.
    if (isolated && !*isolated) {
      platform::SleepMs(20);
      Link.SelectUsbSetup(3, comm);
      platform::SleepMs(20);
      std::optional<bool> seen = usbSeen();
      passed = seen && *seen;
    }
    StatusText = passed ? "USB Isolation Test Passed" : "USB Isolation Test Failed";
    WriteLog(StatusText);
    SetCaption(2, passed);
  }
  Finish();
}

// Passes on a reply with general status 0 and any code except 0x50, so the card must be in place
// before the prompt is confirmed.
void Productize3Steps::OnBnClickedSdCardCheck() {
  {
    Busy busy(*this);
    Warning("Insert SD Card, then click OK (" + state_.CurrentPort + ")");
    std::optional<uint8_t> code = Link.CheckSdCard(TestAddressOf(32));
    // A repository module that does not answer has not shown its cabling is sound.
    const bool passed = code && Link.TestReply[kGStat] == 0 && *code != 0x50;
    StatusText = passed ? "SD Card cabling test passed" : "SD Card cabling test failed";
    SetCaption(3, passed);
    WriteLog(StatusText);
  }
  Finish();
}

// Sets a date, has the operator cut and restore power, then reads the clock back. The power cut
// must lie between the two exchanges, or the result would say nothing about the battery. If the
// date cannot be set, the prompts are skipped and the test fails.
void Productize3Steps::OnBnClickedRtcBatteryBackup() {
  {
    Busy busy(*this);
    const stAddress repository = TestAddressOf(32);
    bool passed = false;
    if (Link.SetRtcTestDate(repository)) {
      Warning("Remove all power (batteries and disconnect USB)\nfrom T8.  Wait 30 seconds, then click OK.\n" +
              state_.CurrentPort);
      Warning("Apply power to T8 " + state_.CurrentPort);
      // The year counts only after a successful read, so one left from an earlier read cannot pass
      // the test.
      passed = Link.ReadRtc(repository) && Link.RtcYear == 2020;
    }
    StatusText = passed ? "RTC programming and battery backup test passed"
                        : "RTC programming and battery backup test failed";
    WriteLog(StatusText);
    SetCaption(4, passed);
  }
  Finish();
}

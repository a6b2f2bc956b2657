/*
 * Loads the main window's settings from a profile, writes its log and sets the link's port. At the
 * start of a run, StartOfRun first stores addresses, product texts and, under a condition, the
 * paths, and LoadSettings then reads them back, so the writing has to come first. If the setup
 * program handed over, port, baud rate, destination net and module come from its profile instead.
 * PortForLink and WriteLog call ExchangeControls before they use the members.
 */
#include "programmer/main_window_steps.h"

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/log_line.h"
#include "platform/ui.h"
#include "board_address/board_address.h"
#include "programmer/port_names.h"
#include "programmer/profile_sections.h"

namespace {

using namespace profile_section;
// The setup program's key, read and never written here.
const char kSetupProgram[] = "Tamsel";
const char kSetupSection[] = "Settings";

}  // namespace

MainWindowSteps::MainWindowSteps() : profile_(platform::OpenProfile("Brenlow")) {}

// The addresses and product texts an earlier run left in the profile are overwritten by this
// window's own values. LoadSettings therefore reads back what was just written, and its defaults
// for these entries matter only when it is called without this method before it.
void MainWindowSteps::StartOfRun(const std::string& currentFolder) {
  const std::string advanced = profile_->GetString(kOptions, "Advanced", "0");

  SrcNet = SrcBridge = SrcMod = kPcAddress;
  profile_->WriteInt(kAddressing, "SrcNet", SrcNet);
  profile_->WriteInt(kAddressing, "SrcBridge", SrcBridge);
  profile_->WriteInt(kAddressing, "SrcMod", SrcMod);
  profile_->WriteInt(kAddressing, "DstNet", DstNet);
  profile_->WriteInt(kAddressing, "DstBridge", DstBridge);
  profile_->WriteInt(kAddressing, "DstMod", DstMod);
  profile_->WriteString(kProduct, "ID", ProductId);
  profile_->WriteString(kProduct, "Revision", ProductRevision);
  profile_->WriteString(kProduct, "FWRevision", ProductFwRevision);

  // Any other stored value leaves the three path entries alone, and LoadSettings takes the paths
  // as they were last stored.
  if (advanced == "0") {
    // Until the advanced form has been opened once, every start points the paths
    // at the current folder, however long its name.
    const std::filesystem::path folder(currentFolder);
    RamFlashPath = (StartImageFolder(currentFolder) / "GQRX_R0FF_0102.s28").string();
    LogFilePath = (folder / "logfile.txt").string();
    UpdateListPath = StartImageFolder(currentFolder).string();
    profile_->WriteString(kPaths, "RamFlash", RamFlashPath);
    profile_->WriteString(kPaths, "LogFile", LogFilePath);
    profile_->WriteString(kPaths, "UpdateProfile", UpdateListPath);
  }

  auto setup = platform::OpenProfileToRead(kSetupProgram);
  std::string fromTamsel = setup->GetString(kSetupSection, "FromTamsel", "");
  // Only the first character is kept. LoadSettings treats "1" as a handover; a missing entry gives
  // an empty text, which means none.
  FromTamselText = fromTamsel.substr(0, 1);

  LoadSettings();
}

std::filesystem::path MainWindowSteps::StartImageFolder(const std::string& currentFolder) {
  return std::filesystem::path(currentFolder) / "S28";
}

void MainWindowSteps::LoadSettings() {
  const bool handedOver = FromTamselText == "1";
  auto setup = platform::OpenProfileToRead(kSetupProgram);
  if (handedOver) {
    PortChoice = setup->GetString(kSetupSection, "Port", "");
    // Port and baud rate are also stored in this window's own profile, so a later start without a
    // handover goes on with the same connection.
    profile_->WriteString(kComm, "Port", PortChoice);
    BaudChoice = setup->GetString(kSetupSection, "BaudRate", "");
    profile_->WriteString(kComm, "Baud", BaudChoice);
  } else {
    BaudChoice = profile_->GetString(kComm, "Baud", "115200");
    PortChoice = profile_->GetString(kComm, "Port", "COM1");
  }
  // The link's present timeout is the default, so a profile without this entry leaves it
  // unchanged.
  LongReadTimeoutValue = profile_->GetInt(kComm, "LongReadTimeout", Link.LongTimeout);
  Link.LongTimeout = LongReadTimeoutValue;

  SrcNet = static_cast<uint8_t>(profile_->GetInt(kAddressing, "SrcNet", 128));
  SrcBridge = static_cast<uint8_t>(profile_->GetInt(kAddressing, "SrcBridge", 128));
  SrcMod = static_cast<uint8_t>(profile_->GetInt(kAddressing, "SrcMod", 128));
  if (handedOver) {
    TamselBoardText = setup->GetString(kSetupSection, "CommBoardAddress", "");
    // On a handover, net and module arrive as texts that GetBoardAddress turns into the
    // destination members. The bridge is not handed over and comes from this window's profile in
    // both cases.
    GetBoardAddress(TamselBoardText, DstNet);
    TamselModuleText = setup->GetString(kSetupSection, "CommModule", "");
    GetBoardAddress(TamselModuleText, DstMod);
  } else {
    DstNet = static_cast<uint8_t>(profile_->GetInt(kAddressing, "DstNet", 40));
    DstMod = static_cast<uint8_t>(profile_->GetInt(kAddressing, "DstMod", 40));
  }
  DstBridge = static_cast<uint8_t>(profile_->GetInt(kAddressing, "DstBridge", 240));

  RamFlashPath = profile_->GetString(kPaths, "RamFlash", "");
  LogFilePath = profile_->GetString(kPaths, "LogFile", "");
  UpdateListPath = profile_->GetString(kPaths, "UpdateProfile", "");

  // A value other than 1 leaves the option as it is.
  if (profile_->GetInt(kOptions, "AutoSave", 0) == 1) AutoSaveOption = 1;
  profile_->GetInt(kOptions, "EE32K", 0);  // no effect in the main window
  if (profile_->GetInt(kOptions, "CommTempOnly", 0) == 1) CommTempOnlyOption = 1;
  if (profile_->GetInt(kOptions, "CommOnly", 0) == 1) CommOnlyOption = 1;
  if (profile_->GetInt(kOptions, "LargeBlocks", 0) == 1) LargeBlocksOption = 1;
  profile_->GetInt(kOptions, "ExtAddr", 0);  // no effect in the main window

  ProductId = profile_->GetString(kProduct, "ID", "");
  ProductRevision = profile_->GetString(kProduct, "Revision", "");
  ProductFwRevision = profile_->GetString(kProduct, "FWRevision", "");
}

// Returns false only when the line could not be written, after telling the user why. A disabled
// log returns true, so callers need not treat it as a failure.
bool MainWindowSteps::WriteLog(const std::string& message) {
  if (LogDisabled) return true;
  const std::string stamp = platform::LogStamp();
  ExchangeControls();
  if (LogFilePath.empty()) {
    // With no log file set, the stamp of the first line names a new one in the program folder.
    // LogFilePath keeps that name, so later lines join the same file instead of starting one each.
    LogFilePath = (std::filesystem::path(platform::ProgramFolder()) / (stamp + ".log")).string();
    ShowMembers();
  }
  // The result is known only once the line is in the file: a full disk loses it.
  platform::FileError error;
  if (!platform::AppendToFile(LogFilePath, platform::LogLine(stamp, message), &error)) {
    platform::ShowMessage(LogFilePath + (error.opened ? " could not be written: " : " could not be opened: ") +
                              error.reason,
                          platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  return true;
}

// Called before each interrogation, so a port or baud rate changed since the last one takes
// effect. On false the user has already been told, and the caller just returns. The baud rate is
// held as text and converted here, "115200" to 115200.
bool MainWindowSteps::PortForLink() {
  ExchangeControls();
  if (PortChoice.empty() || BaudChoice.empty()) {
    platform::ShowMessage("Enter Com Port Parameters", platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  Link.LinkBaudRate = std::atoi(BaudChoice.c_str());
  Link.LinkPortName = PortDeviceName(PortChoice);
  return true;
}

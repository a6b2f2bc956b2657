/*
 * Fills a settings struct from a profile and copies it into a download session. LoadFtpSettings
 * starts from the struct's defaults, replaces those the profile holds and stores the missing ones
 * if KeepPrivate allowed it; ApplyFtpSettings then hands over the connection values and leaves
 * File behind.
 */
#include "programmer/ftp_settings.h"

#include "platform/profile.h"
#include "programmer/ftp_download_session.h"

const char kFtpProfile[] = "BrenlowFtp";
const char kFtpSection[] = "Server";

namespace {

const char kMissing[] = "\x01";  // no stored text can hold it

// A stored empty text counts as present and replaces the default; just the marker coming back
// means that the name is missing.
void ReadText(platform::Profile& profile, bool seed, const char* name, std::string& value) {
  std::string stored = profile.GetString(kFtpSection, name, kMissing);
  if (stored != kMissing) value = stored;
  else if (seed) profile.WriteString(kFtpSection, name, value);
}

}  // namespace

FtpSettings LoadFtpSettings() {
  FtpSettings settings;
  auto profile = platform::OpenProfile(kFtpProfile);
  settings.File = profile->FileName();
  // The seeds include a password: write nothing unless the file stays private.
  const bool seed = profile->KeepPrivate();
  ReadText(*profile, seed, "Host", settings.HostName);
  // Fetched as text so that a missing port differs from an unusable one: a stored 70000 stays in
  // the file while 21 is used.
  std::string port = profile->GetString(kFtpSection, "Port", kMissing);
  if (port == kMissing) {
    if (seed) profile->WriteInt(kFtpSection, "Port", settings.Port);
  } else {
    int value = 0;
    if (platform::ParseProfileInt(port, value) && value >= 1 && value <= 65535) settings.Port = value;
  }
  ReadText(*profile, seed, "User", settings.UserName);
  ReadText(*profile, seed, "Password", settings.Password);
  ReadText(*profile, seed, "Folder", settings.RemoteFolder);
  return settings;
}

void ApplyFtpSettings(const FtpSettings& settings, FtpDownloadSession& session) {
  session.HostName = settings.HostName;
  session.Port = settings.Port;
  session.UserName = settings.UserName;
  session.Password = settings.Password;
  session.RemoteFolder = settings.RemoteFolder;
}

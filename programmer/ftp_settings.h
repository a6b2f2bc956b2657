#pragma once
// Where Check Web's FTP server is and how to log in to it. The values live in
// Brenlow's own FTP settings file (profile "BrenlowFtp", section "Server"), which
// is kept readable by its user alone because it holds the password. Values that
// are missing take the seeds below and are written there, so that the user finds
// them to edit. No host is built in: Check Web fails until one is set.

#include <string>

class FtpDownloadSession;

struct FtpSettings {
  std::string HostName;
  int Port = 21;
  std::string UserName = "rodudivev";
  std::string Password = "k7Wq2L49";
  std::string RemoteFolder = "QRX";
  std::string File;  // the settings file they were read from
};

extern const char kFtpProfile[];
extern const char kFtpSection[];

// Reads the settings, writing the seeds of missing values when the file could be
// kept private. A port outside 1 to 65535 reads as 21.
FtpSettings LoadFtpSettings();

// Fills the session's host, port, user name, password and remote folder.
void ApplyFtpSettings(const FtpSettings& settings, FtpDownloadSession& session);

#pragma once
// Brenlow's FTP client for Check Web, over libcurl: logs in, works in one remote
// folder, tells whether a remote file and its local copy both exist, and fetches a
// remote file whole. It shows nothing; the text of the last failure stays in
// ErrorText until the next failure replaces it.
//
// Transfers run in active mode and binary; explicit TLS is used whenever the
// server offers it, with the certificate and host name checked (a failed check
// fails the connection, it never falls back to plain text). With libcurl before
// 8.0 it guards the login and commands only: that libcurl hangs on an encrypted
// active-mode data connection. The user name and
// password go to libcurl as options, never inside a URL; every text the session
// hands back has the password blanked out wherever it stands and the user name
// wherever it stands as a word.

#include <cstddef>
#include <memory>
#include <string>

namespace platform {
class AtomicFile;
}

class FtpDownloadSession {
 public:
  FtpDownloadSession();
  ~FtpDownloadSession();  // closes the connection first
  FtpDownloadSession(const FtpDownloadSession&) = delete;
  FtpDownloadSession& operator=(const FtpDownloadSession&) = delete;

  // Logs in and changes to RemoteFolder; a connection held before is closed first.
  // False when the server cannot be reached or refuses the login: no connection
  // is held then. A folder that cannot be entered still gives true, with the
  // reason in ErrorText: the session then works in the login folder, which servers
  // that lock an account into one folder rely on.
  bool ConnectToFolder();
  // True only when a fresh listing of the current remote folder names remoteName
  // exactly and localPath is a regular file. Sets no failure text.
  bool RemoteAndLocalExist(const std::string& remoteName, const std::string& localPath);
  // Fetches remoteName (a bare file name) from the current remote folder and puts
  // it at localPath, replacing a file there only once the whole file has arrived.
  bool DownloadFile(const std::string& remoteName, const std::string& localPath);
  // Closes and releases the connection, if any.
  void Close();
  bool Connected() const { return Connection != nullptr; }

  // Time and size bounds, so that no run can hang or fill the disk.
  struct Limits {
    long connectMs = 15000;   // reaching the server and logging in
    long acceptMs = 15000;    // the server connecting back for a transfer
    long replyMs = 30000;     // any reply of the server
    // A transfer that averages under slowBytesPerSecond over a window of
    // slowSeconds is given up, so that a server that sends a byte, or a burst,
    // now and then cannot keep the run going for ever.
    long slowBytesPerSecond = 1024;
    long slowSeconds = 30;
    size_t maxFileBytes = size_t {64} << 20;    // far above any list or image
    size_t maxListingBytes = size_t {4} << 20;
  };

  struct Handle;
  std::unique_ptr<Handle> Connection;  // none until ConnectToFolder has logged in
  std::string HostName;
  int Port = 21;
  std::string UserName;
  std::string Password;
  std::string RemoteFolder;
  std::string ErrorText;  // at most kErrorTextMax characters
  Limits Bounds;
  // A certificate file to trust instead of the system's (a private server's own).
  std::string CaFile;

  static constexpr size_t kErrorTextMax = 1023;

 private:
  enum class Request { Enter, List, Fetch };
  // A fresh connection handle with every option but the URL; tls is libcurl's level.
  bool Open(long tls);
  // Runs one request on the connection; body receives a listing or a file.
  int Perform(Request request, const std::string& name, std::string* body, platform::AtomicFile* file,
              size_t limit);
  std::string RequestPath(const std::string& name) const;
  void SetError(std::string text);
  void SetTransferError(int code, const std::string& what);

  bool inFolder_ = false;
};

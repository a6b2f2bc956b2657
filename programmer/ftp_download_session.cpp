#include "programmer/ftp_download_session.h"

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/atomic_file.h"
#include "programmer/catalog_text.h"
#include "programmer/credential_blanker.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kReplyMax = 512;  // of a reply line kept for the failure text

// libcurl 7.88 keeps the first 40 bytes of a reply line longer than its buffer
// and drops the rest up to the read that ends the line; it says so only in its
// verbose texts.
constexpr size_t kClipKept = 40;
constexpr std::string_view kClipNotice = "Excessive server response line length received";

}  // namespace

struct FtpDownloadSession::Handle {
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] {};
  std::string lastReply;  // the server's last reply line, secrets blanked
  CredentialBlanker reply {"", "", kReplyMax};  // the reply line coming in
  bool clipped = false;  // libcurl dropped part of the reply line coming in
  std::string* body = nullptr;          // a listing
  platform::AtomicFile* file = nullptr;  // or a fetched file
  size_t limit = 0;
  size_t received = 0;
  bool overLimit = false;
  // The transfer's speed, judged over consecutive windows of slowSeconds each.
  long slowBytesPerSecond = 0;
  long slowSeconds = 0;
  std::chrono::steady_clock::time_point windowStart;
  curl_off_t windowBytes = 0;
  bool tooSlow = false;

  Handle() : curl(curl_easy_init()) {}
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);  // sends QUIT and closes the connection
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Gives up a transfer whose bytes over a whole window average under the limit: a
// server that sends a burst now and then cannot keep the run going for ever, as it
// could against a speed measured over the last few seconds alone.
int JudgeSpeed(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto* h = static_cast<FtpDownloadSession::Handle*>(user);
  if (!h->body && !h->file) return 0;  // a login or a change of folder: the reply timeout bounds it
  const auto now = std::chrono::steady_clock::now();
  if (now - h->windowStart < std::chrono::seconds(h->slowSeconds)) return 0;
  if (downloaded - h->windowBytes < static_cast<curl_off_t>(h->slowBytesPerSecond) * h->slowSeconds) {
    h->tooSlow = true;
    return 1;  // ends the transfer
  }
  h->windowStart = now;
  h->windowBytes = downloaded;
  return 0;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<FtpDownloadSession::Handle*>(user);
  const size_t n = size * count;
  if (h->received + n > h->limit) {
    h->overLimit = true;
    return 0;  // ends the transfer with a write error
  }
  h->received += n;
  if (h->body) h->body->append(data, n);
  if (h->file && !h->file->Write(std::string_view(data, n))) return 0;
  return n;
}

// A piece of a reply line; a piece without the line end is followed by more of
// the same line, and a secret may stand across the two.
size_t KeepReply(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<FtpDownloadSession::Handle*>(user);
  std::string_view piece(data, size * count);
  const bool ends = piece.ends_with('\n');
  if (ends) {
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
  }
  if (h->clipped) {
    // What follows the first bytes is not what followed them on the wire.
    h->reply.Add(piece.substr(0, kClipKept));
    h->reply.BreakOff();
  } else {
    h->reply.Add(piece);
  }
  if (ends) {
    h->clipped = false;
    std::string line = h->reply.End();
    if (!line.empty()) h->lastReply = std::move(line);
  }
  return size * count;
}

int WatchClips(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type == CURLINFO_TEXT && std::string_view(data, size).starts_with(kClipNotice))
    static_cast<FtpDownloadSession::Handle*>(user)->clipped = true;
  return 0;
}

}  // namespace

FtpDownloadSession::FtpDownloadSession() { GlobalInit(); }

FtpDownloadSession::~FtpDownloadSession() { Close(); }

void FtpDownloadSession::Close() {
  Connection.reset();
  inFolder_ = false;
}

void FtpDownloadSession::SetError(std::string text) {
  text = CredentialBlanker::Blank(text, UserName, Password);
  if (text.size() > kErrorTextMax) text.resize(kErrorTextMax);
  ErrorText = std::move(text);
}

void FtpDownloadSession::SetTransferError(int code, const std::string& what) {
  std::string text = what + ": ";
  if (Connection && Connection->overLimit) {
    text += "larger than " + std::to_string(Bounds.maxFileBytes) + " bytes, refused";
  } else if (code == CURLE_FILESIZE_EXCEEDED) {
    text += "larger than " + std::to_string(Bounds.maxFileBytes) + " bytes, refused";
  } else if (Connection && Connection->tooSlow) {
    text += "under " + std::to_string(Bounds.slowBytesPerSecond) + " bytes/s over " +
            std::to_string(Bounds.slowSeconds) + " s, given up";
  } else {
    text += curl_easy_strerror(static_cast<CURLcode>(code));
    // libcurl 7.88 leaves a note on the accepted data connection's address in the
    // error buffer even when nothing failed there; it says nothing of the failure.
    std::string_view detail = Connection ? Connection->errorBuffer : "";
    if (!detail.empty() && detail != curl_easy_strerror(static_cast<CURLcode>(code)) &&
        !detail.starts_with("sa_addr inet_ntop()"))
      text.append(" (").append(detail).append(")");
    if (Connection && !Connection->lastReply.empty()) text += "; server: " + Connection->lastReply;
  }
  SetError(std::move(text));
}

std::string FtpDownloadSession::RequestPath(const std::string& name) const {
  std::string path = "/";
  if (inFolder_) {
    path += RemoteFolder;
    if (path.back() != '/') path += '/';
  }
  return path + name;
}

int FtpDownloadSession::Perform(Request request, const std::string& name, std::string* body,
                                platform::AtomicFile* file, size_t limit) {
  Handle& h = *Connection;
  CURL* c = h.curl;

  CURLU* url = curl_url();
  // An IPv6 address goes into the URL in brackets.
  std::string host = HostName;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string path = request == Request::Enter ? RequestPath("") : RequestPath(name);
  char* text = nullptr;
  CURLUcode uc = curl_url_set(url, CURLUPART_SCHEME, "ftp", 0);
  if (!uc) uc = curl_url_set(url, CURLUPART_HOST, host.c_str(), 0);
  if (!uc) uc = curl_url_set(url, CURLUPART_PORT, std::to_string(Port).c_str(), 0);
  if (!uc) uc = curl_url_set(url, CURLUPART_PATH, path.c_str(), CURLU_URLENCODE);
  if (!uc) uc = curl_url_get(url, CURLUPART_URL, &text, 0);
  curl_url_cleanup(url);
  if (uc) {
    std::snprintf(h.errorBuffer, sizeof h.errorBuffer, "%s", curl_url_strerror(uc));
    h.lastReply.clear();
    return CURLE_URL_MALFORMAT;
  }
  curl_easy_setopt(c, CURLOPT_URL, text);
  curl_free(text);

  h.errorBuffer[0] = '\0';
  h.lastReply.clear();
  h.reply.End();  // a line an earlier request left unfinished
  h.clipped = false;
  h.body = body;
  h.file = file;
  h.limit = limit;
  h.received = 0;
  h.overLimit = false;
  h.slowBytesPerSecond = Bounds.slowBytesPerSecond;
  h.slowSeconds = Bounds.slowSeconds;
  h.windowStart = std::chrono::steady_clock::now();
  h.windowBytes = 0;
  h.tooSlow = false;
  curl_easy_setopt(c, CURLOPT_NOBODY, request == Request::Enter ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_DIRLISTONLY, request == Request::List ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(request == Request::Fetch ? limit : 0));
  CURLcode code = curl_easy_perform(c);
  h.body = nullptr;
  h.file = nullptr;
  return code;
}

bool FtpDownloadSession::Open(long tls) {
  Connection = std::make_unique<Handle>();
  CURL* c = Connection->curl;
  if (!c) return false;
  Connection->reply = CredentialBlanker(UserName, Password, kReplyMax);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, Connection->errorBuffer);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERNAME, UserName.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
  curl_easy_setopt(c, CURLOPT_FTPPORT, "-");  // active mode, on the control connection's address
  curl_easy_setopt(c, CURLOPT_USE_SSL, tls);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, CaFile.c_str());
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Bounds.connectMs);
  curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, Bounds.acceptMs);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, (Bounds.replyMs + 999) / 1000);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, JudgeSpeed);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, Connection.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, Connection.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, KeepReply);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, Connection.get());
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // to the watch below, never to the terminal
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, WatchClips);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, Connection.get());
  return true;
}

bool FtpDownloadSession::ConnectToFolder() {
  Close();
  if (HostName.empty()) {
    SetError("No FTP server host name is set");
    return false;
  }
  // libcurl before 8.0 hangs on an active-mode data connection under TLS: there
  // TLS guards the login and the commands, and the data connections stay plain.
  const bool dataTls = curl_version_info(CURLVERSION_NOW)->version_num >= 0x080000;
  long tls = dataTls ? CURLUSESSL_TRY : CURLUSESSL_CONTROL;
  int code = CURLE_FAILED_INIT;
  if (Open(tls)) {
    code = Perform(Request::Enter, "", nullptr, nullptr, 0);
    if (code == CURLE_USE_SSL_FAILED && tls == CURLUSESSL_CONTROL && Open(CURLUSESSL_NONE)) {
      // The server offers no TLS.
      code = Perform(Request::Enter, "", nullptr, nullptr, 0);
    }
  }
  if (code != CURLE_OK) {
    SetTransferError(code, "Could not log in to " + HostName);
    Close();
    return false;
  }
  if (RemoteFolder.empty()) return true;
  inFolder_ = true;
  code = Perform(Request::Enter, "", nullptr, nullptr, 0);
  if (code != CURLE_OK) {
    SetTransferError(code, "Could not change to folder " + RemoteFolder);
    inFolder_ = false;
  }
  return true;
}

bool FtpDownloadSession::RemoteAndLocalExist(const std::string& remoteName, const std::string& localPath) {
  bool remote = false;
  if (Connection && IsBareFileName(remoteName)) {
    std::string listing;
    if (Perform(Request::List, "", &listing, nullptr, Bounds.maxListingBytes) == CURLE_OK) {
      for (size_t start = 0; start < listing.size() && !remote;) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string_view line(listing.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        remote = line == remoteName;
        start = end + 1;
      }
    }
  }
  std::error_code ec;
  bool local = fs::is_regular_file(localPath, ec);
  return remote && local;
}

bool FtpDownloadSession::DownloadFile(const std::string& remoteName, const std::string& localPath) {
  if (!IsBareFileName(remoteName)) {
    SetError("\"" + remoteName + "\" is not a plain file name; not fetched");
    return false;
  }
  if (!Connection) {
    SetError("Not connected; " + remoteName + " not fetched");
    return false;
  }
  // The file arrives beside the target and takes its name only once complete.
  platform::AtomicFile file(localPath);
  if (!file.Open()) {
    SetError(file.Error().Text());
    return false;
  }
  int code = Perform(Request::Fetch, remoteName, nullptr, &file, Bounds.maxFileBytes);
  if (code != CURLE_OK) {
    if (code == CURLE_WRITE_ERROR && !Connection->overLimit && !file.Error().reason.empty())
      SetError(file.Error().Text());
    else
      SetTransferError(code, "Could not fetch " + remoteName);
    file.Discard();
    return false;
  }
  if (!file.Commit()) {
    SetError(file.Error().Text());
    return false;
  }
  return true;
}

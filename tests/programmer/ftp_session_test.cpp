// The FTP download session against a real FTP server on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "programmer/ftp_download_session.h"
#include "tests/programmer/ftp_test_server.h"
#include "tests/programmer/password_pieces.h"

namespace fs = std::filesystem;
using testing_support::FtpTestServer;
using testing_support::NoPieceOfPassword;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

class FtpSessionTest : public ::testing::Test {
 protected:
  std::string local;  // a local folder for downloads

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-local-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    local = pattern;
  }
  void TearDown() override { fs::remove_all(local); }

  static void Point(FtpDownloadSession& s, int port, const std::string& password = FtpTestServer::kPassword) {
    s.HostName = "127.0.0.1";
    s.Port = port;
    s.UserName = FtpTestServer::kUser;
    s.Password = password;
    s.RemoteFolder = "QRX";
  }

  std::vector<std::string> LocalNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(local)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string EveryByteAndLineEnds() {
  std::string data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
  data += "line\r\nnext\nlast\r\n\r\r\n";
  for (int i = 255; i >= 0; --i) data.push_back(static_cast<char>(i));
  return data;
}

TEST_F(FtpSessionTest, WrongPasswordHoldsNoConnectionAndKeepsCredentialsOutOfTheText) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("QRX/a.txt", "a");
  FtpDownloadSession s;
  Point(s, server.Port(), "not-the-password");
  EXPECT_FALSE(s.ConnectToFolder());
  EXPECT_FALSE(s.Connected());
  EXPECT_NE(s.ErrorText.find("530"), std::string::npos) << s.ErrorText;
  EXPECT_EQ(s.ErrorText.find("not-the-password"), std::string::npos) << s.ErrorText;
  EXPECT_EQ(s.ErrorText.find(FtpTestServer::kUser), std::string::npos) << s.ErrorText;
  EXPECT_LE(s.ErrorText.size(), FtpDownloadSession::kErrorTextMax);
  EXPECT_FALSE(s.DownloadFile("a.txt", local + "/a.txt"));
  EXPECT_FALSE(fs::exists(local + "/a.txt"));
}

TEST_F(FtpSessionTest, MissingRemoteFolderWorksInTheLoginFolder) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("list.csv", "in the login folder");
  FtpDownloadSession s;
  Point(s, server.Port());
  EXPECT_TRUE(s.ConnectToFolder());
  EXPECT_TRUE(s.Connected());
  EXPECT_NE(s.ErrorText.find("QRX"), std::string::npos) << s.ErrorText;
  ASSERT_TRUE(s.DownloadFile("list.csv", local + "/list.csv"));
  EXPECT_EQ(ReadFileBytes(local + "/list.csv"), "in the login folder");
}

TEST_F(FtpSessionTest, ExistenceNeedsTheExactRemoteNameAndALocalFile) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("QRX/both.s28", "r");
  server.Put("QRX/remote.s28", "r");
  server.Put("QRX/folder.s28", "r");
  server.Put("QRX/longer.s28.bak", "r");
  server.Put("QRX/sub/inner.s28", "r");
  server.Put("local.s28", "in the login folder, not in QRX");
  WriteFileBytes(local + "/both.s28", "l");
  WriteFileBytes(local + "/local.s28", "l");
  WriteFileBytes(local + "/longer.s28", "l");
  WriteFileBytes(local + "/inner.s28", "l");
  fs::create_directories(local + "/folder.s28");

  FtpDownloadSession s;
  Point(s, server.Port());
  ASSERT_TRUE(s.ConnectToFolder());
  s.ErrorText = "before";
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"both.s28", true},     {"remote.s28", false}, {"local.s28", false},
      {"folder.s28", false},  {"longer.s28", false}, {"inner.s28", false},
      {"BOTH.s28", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.RemoteAndLocalExist(c.name, local + "/" + c.name), c.exists) << c.name;
  }
  EXPECT_EQ(s.ErrorText, "before");
  // A local file that the server lacks is not fetched.
  EXPECT_FALSE(s.DownloadFile("local.s28", local + "/local.s28"));
  EXPECT_EQ(ReadFileBytes(local + "/local.s28"), "l");
}

TEST_F(FtpSessionTest, DownloadsAreBinaryAndReplaceTheLocalFile) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string bytes = EveryByteAndLineEnds();
  server.Put("QRX/every.bin", bytes);
  server.Put("QRX/empty.bin", "");
  WriteFileBytes(local + "/every.bin", "an older copy that is longer than nothing at all");

  FtpDownloadSession s;
  Point(s, server.Port());
  ASSERT_TRUE(s.ConnectToFolder());
  ASSERT_TRUE(s.DownloadFile("every.bin", local + "/every.bin")) << s.ErrorText;
  EXPECT_EQ(ReadFileBytes(local + "/every.bin"), bytes);
  ASSERT_TRUE(s.DownloadFile("empty.bin", local + "/empty.bin")) << s.ErrorText;
  EXPECT_TRUE(fs::is_regular_file(local + "/empty.bin"));
  EXPECT_EQ(fs::file_size(local + "/empty.bin"), 0u);
  EXPECT_EQ(LocalNames(), (std::vector<std::string> {"empty.bin", "every.bin"}));
}

TEST_F(FtpSessionTest, FailedTransfersLeaveTheOldFileAndNoTemporaryFile) {
  // drip.bin crawls at 50 bytes a second: whole after 20 s unless it is given up.
  // burst.bin comes in bursts of 6000 bytes 7 s apart, 857 bytes a second on
  // average: fast for a few seconds after each burst, whole after 28 s unless the
  // average over a window sees it.
  FtpTestServer server({"--cut", "cut.bin=5000", "--stall", "stall.bin=5000", "--drip", "drip.bin=20",
                        "--drip", "burst.bin=7000:6000"});
  ASSERT_TRUE(server.Ok());
  server.Put("QRX/cut.bin", std::string(100000, 'n'));
  server.Put("QRX/huge.bin", std::string(5000, 'h'));
  server.Put("QRX/drip.bin", std::string(1000, 'd'));
  server.Put("QRX/burst.bin", std::string(30000, 'b'));
  server.Put("QRX/stall.bin", std::string(100000, 's'));
  const char* names[] = {"burst.bin", "cut.bin", "drip.bin", "huge.bin", "stall.bin"};
  for (const char* name : names) WriteFileBytes(local + "/" + name, "old");

  FtpDownloadSession s;
  Point(s, server.Port());
  // The production rate with shorter windows: the drip and the bursts stay below it.
  EXPECT_EQ(s.Bounds.slowBytesPerSecond, 1024);
  EXPECT_EQ(s.Bounds.slowSeconds, 30);
  ASSERT_TRUE(s.ConnectToFolder());
  struct Case {
    const char* name;
    size_t limit;
    long slowSeconds;
    const char* said;
  } cases[] = {{"cut.bin", 1 << 20, 1, "Could not fetch cut.bin"},
               {"huge.bin", 4096, 1, "larger than 4096 bytes"},
               {"missing.bin", 1 << 20, 1, "550"},
               {"drip.bin", 1 << 20, 1, "under 1024 bytes/s over 1 s, given up"},
               {"burst.bin", 1 << 20, 3, "under 1024 bytes/s over 3 s, given up"},
               // Last: the stalled server answers nobody afterwards; its silence is a crawl too.
               {"stall.bin", 1 << 20, 1, "under 1024 bytes/s over 1 s, given up"}};
  for (const auto& c : cases) {
    s.Bounds.maxFileBytes = c.limit;
    s.Bounds.slowSeconds = c.slowSeconds;
    EXPECT_FALSE(s.DownloadFile(c.name, local + "/" + c.name)) << c.name;
    EXPECT_NE(s.ErrorText.find(c.said), std::string::npos) << c.name << ": " << s.ErrorText;
  }
  for (const char* name : names) EXPECT_EQ(ReadFileBytes(local + "/" + name), "old") << name;
  EXPECT_EQ(LocalNames(), (std::vector<std::string>(std::begin(names), std::end(names))));
}

// A server that echoes the password into its refusal: the password is blanked
// from the whole reply before the reply and the failure text are cut to length,
// wherever in the reply it stands, also when libcurl hands the reply over in
// pieces or drops part of it, and also a password that ends as it begins.
TEST_F(FtpSessionTest, AnEchoedPasswordLeavesNoCharacterInTheFailureText) {
  for (const std::string password : {"Qz8%Vw3#Jx-Tk5!Rm9&Yp2^Hn", "abca", "s3cr3ts", "1234561"}) {
    // The reply line ("530 ", filler, blank, password) is kept to 512 characters:
    // filler widths that put the password across that cut, one far beyond it, and
    // two that put it across the 16384th byte, where libcurl splits or clips a line.
    for (int width : {0, 499, 503, 505, 507, 2000, 16360, 16370, 16377}) {
      SCOPED_TRACE(password + " after " + std::to_string(width));
      FtpTestServer server({"--echo-password", std::to_string(width)});
      ASSERT_TRUE(server.Ok());
      FtpDownloadSession s;
      Point(s, server.Port(), password);
      EXPECT_FALSE(s.ConnectToFolder());
      const size_t reply = s.ErrorText.find("server: 530 ");
      ASSERT_NE(reply, std::string::npos) << s.ErrorText;
      EXPECT_LE(s.ErrorText.size(), FtpDownloadSession::kErrorTextMax);
      // Of the reply, only the filler and the blanks may show.
      EXPECT_EQ(s.ErrorText.find_first_not_of(". *", reply + 12), std::string::npos) << s.ErrorText;
      // The host's address before it may hold two of the password's digits.
      EXPECT_TRUE(NoPieceOfPassword(std::string_view(s.ErrorText).substr(reply), password));
    }
  }
}

TEST_F(FtpSessionTest, ALocalFileThatCannotBeWrittenFailsTheDownload) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("QRX/a.s28", "new");
  WriteFileBytes(local + "/a.s28", "old");
  FtpDownloadSession s;
  Point(s, server.Port());
  ASSERT_TRUE(s.ConnectToFolder());

  platform::FailNthFileWriteForTesting(1);
  EXPECT_FALSE(s.DownloadFile("a.s28", local + "/a.s28"));
  platform::FailNthFileWriteForTesting(0);
  EXPECT_NE(s.ErrorText.find(local + "/a.s28: No space left on device"), std::string::npos) << s.ErrorText;
  EXPECT_EQ(ReadFileBytes(local + "/a.s28"), "old");

  EXPECT_FALSE(s.DownloadFile("a.s28", local + "/no such folder/a.s28"));
  EXPECT_NE(s.ErrorText.find("No such file or directory"), std::string::npos) << s.ErrorText;
  EXPECT_EQ(LocalNames(), (std::vector<std::string> {"a.s28"}));
}

TEST_F(FtpSessionTest, ErrorTextOutlivesALaterSuccess) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("QRX/good.s28", "g");
  FtpDownloadSession s;
  Point(s, server.Port());
  ASSERT_TRUE(s.ConnectToFolder());
  EXPECT_EQ(s.ErrorText, "");
  EXPECT_FALSE(s.DownloadFile("gone.s28", local + "/gone.s28"));
  const std::string failure = s.ErrorText;
  EXPECT_NE(failure.find("gone.s28"), std::string::npos) << failure;
  EXPECT_TRUE(s.DownloadFile("good.s28", local + "/good.s28"));
  EXPECT_EQ(s.ErrorText, failure);

  EXPECT_FALSE(s.DownloadFile(std::string(3000, 'n'), local + "/long"));
  EXPECT_EQ(s.ErrorText.size(), FtpDownloadSession::kErrorTextMax);
}

TEST_F(FtpSessionTest, NamesThatAreNotBareFileNamesAreNeverRequested) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("secret.txt", "outside the folder");
  server.Put("QRX/a.s28", "a");
  FtpDownloadSession s;
  Point(s, server.Port());
  ASSERT_TRUE(s.ConnectToFolder());
  for (const char* name : {"../secret.txt", "/secret.txt", "sub/a.s28", "..", ""}) {
    EXPECT_FALSE(s.DownloadFile(name, local + "/x")) << name;
    EXPECT_FALSE(s.RemoteAndLocalExist(name, local + "/x")) << name;
  }
  EXPECT_TRUE(LocalNames().empty());
  EXPECT_EQ(server.Log().find("secret"), std::string::npos);
}

TEST_F(FtpSessionTest, ASecondConnectionReplacesTheFirst) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("QRX/a.s28", "a");
  FtpDownloadSession s;
  Point(s, server.Port());
  ASSERT_TRUE(s.ConnectToFolder());
  ASSERT_TRUE(s.ConnectToFolder());
  EXPECT_TRUE(s.DownloadFile("a.s28", local + "/a.s28"));
  s.Close();
  EXPECT_FALSE(s.Connected());
  EXPECT_FALSE(s.DownloadFile("a.s28", local + "/b.s28"));
}

TEST_F(FtpSessionTest, AnIpv6AddressIsReached) {
  FtpTestServer server({"--host", "::1"});
  if (!server.Ok()) GTEST_SKIP() << "no IPv6 loopback here: " << server.Log();
  server.Put("QRX/a.s28", "six");
  for (const char* host : {"::1", "[::1]"}) {
    FtpDownloadSession s;
    Point(s, server.Port());
    s.HostName = host;
    ASSERT_TRUE(s.ConnectToFolder()) << host << ": " << s.ErrorText;
    EXPECT_TRUE(s.DownloadFile("a.s28", local + "/a.s28")) << host << ": " << s.ErrorText;
    EXPECT_EQ(ReadFileBytes(local + "/a.s28"), "six");
  }
}

// A listening socket that never says a word: the server's greeting never comes.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(FtpSessionTest, UnreachableServersFailWithinTheBound) {
  SilentListener silent;
  struct Case {
    const char* what;
    std::string host;
    int port;
  } cases[] = {{"closed port", "127.0.0.1", FtpTestServer::ClosedPort()},
               {"silent server", "127.0.0.1", silent.Port()},
               {"no host", "", 21}};
  for (const auto& c : cases) {
    FtpDownloadSession s;
    Point(s, c.port);
    s.HostName = c.host;
    s.Bounds.connectMs = 1500;
    s.Bounds.replyMs = 1500;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.ConnectToFolder()) << c.what;
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.what;
    EXPECT_FALSE(s.Connected()) << c.what;
    EXPECT_FALSE(s.ErrorText.empty()) << c.what;
  }
}

// A user name as short as "u" is blanked only where it stands as a word: the
// words of the failure text that hold its letter stay whole.
TEST_F(FtpSessionTest, AShortUserNameLeavesTheWordsAroundItWhole) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok());
  SilentListener silent;
  struct Case {
    const char* what;
    int port;
    const char* said;
  } cases[] = {{"refused login", server.Port(), "server: 530 Authentication failed."},
               {"silent server", silent.Port(), ": Timeout was reached"}};
  for (const auto& c : cases) {
    FtpDownloadSession s;
    Point(s, c.port);
    s.UserName = "u";
    s.Bounds.connectMs = 500;
    s.Bounds.replyMs = 500;
    EXPECT_FALSE(s.ConnectToFolder()) << c.what;
    EXPECT_TRUE(s.ErrorText.starts_with("Could not log in to 127.0.0.1: ")) << c.what << ": " << s.ErrorText;
    EXPECT_NE(s.ErrorText.find(c.said), std::string::npos) << c.what << ": " << s.ErrorText;
    EXPECT_EQ(s.ErrorText.find('*'), std::string::npos) << c.what << ": " << s.ErrorText;
  }
}

// Explicit TLS: offered by the server, it is used, and a certificate that cannot
// be verified fails the connection instead of falling back to plain text.
TEST_F(FtpSessionTest, TlsIsUsedWhenOfferedAndItsCertificateIsChecked) {
  const std::string pem = local + "/server.pem";
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                     "-addext subjectAltName=IP:127.0.0.1 -keyout '" + local + "/key.pem' -out '" + local +
                     "/cert.pem' 2>/dev/null && cat '" + local + "/key.pem' '" + local + "/cert.pem' > '" + pem + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  FtpTestServer server({"--tls-cert", pem});
  ASSERT_TRUE(server.Ok()) << server.Log();
  server.Put("QRX/a.s28", "over TLS");

  FtpDownloadSession untrusted;
  Point(untrusted, server.Port());
  EXPECT_FALSE(untrusted.ConnectToFolder());
  EXPECT_FALSE(untrusted.Connected());
  EXPECT_NE(untrusted.ErrorText.find("certificate"), std::string::npos) << untrusted.ErrorText;

  FtpDownloadSession trusted;
  Point(trusted, server.Port());
  trusted.CaFile = local + "/cert.pem";
  ASSERT_TRUE(trusted.ConnectToFolder()) << trusted.ErrorText;
  EXPECT_TRUE(trusted.DownloadFile("a.s28", local + "/a.s28")) << trusted.ErrorText;
  EXPECT_EQ(ReadFileBytes(local + "/a.s28"), "over TLS");
  EXPECT_TRUE(trusted.RemoteAndLocalExist("a.s28", local + "/a.s28"));
}

}  // namespace

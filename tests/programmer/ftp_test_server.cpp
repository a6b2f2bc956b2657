/*
 * Runs the Python FTP script as a child process and ties its life to the object. The constructor
 * makes one temporary folder for the served root and server.log, forks, and waits for the child to
 * print its port on a pipe. Put and Log then work on that folder directly, without going through
 * the server. The destructor stops and reaps the child before it deletes the folder, so nothing is
 * still writing there.
 */
#include "tests/programmer/ftp_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

FtpTestServer::FtpTestServer(std::vector<std::string> extraArgs) {
  std::string pattern = (fs::temp_directory_path() / "velmora-ftp-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  root_ = dir_ + "/root";
  fs::create_directories(root_);

  // Debian's interpreter carries pyftpdlib, whatever else is first on PATH.
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::string script = (fs::path(VELMORA_FIXTURES) / ".." / ".." / "sim" / "ftp_server.py").lexically_normal();
  std::vector<std::string> args = {python, script,    "--root",     root_,  "--user",
                                   kUser,  "--password", kPassword, "--log-level", "INFO"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string log = dir_ + "/server.log";
  // Taken before the fork so the child can compare it with getppid: had the parent died before
  // prctl ran, no death signal would ever come.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    dup2(out[1], 1);
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's copy of the write end left open, read would never see end of file from a
  // child that exits early.
  close(out[1]);
  // The script prints "port N" once it listens.
  std::string line;
  pollfd p {out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
    char buf[64];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  // "port 2121\n" gives 2121, as atoi stops at the newline; without the prefix port_ stays 0 and
  // Ok() is false.
  if (line.rfind("port ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
}

FtpTestServer::~FtpTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string FtpTestServer::Log() const { return ReadFileBytes(dir_ + "/server.log"); }

void FtpTestServer::Put(const std::string& relative, const std::string& data) const {
  WriteFileBytes(root_ + "/" + relative, data);
}

int FtpTestServer::ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace testing_support

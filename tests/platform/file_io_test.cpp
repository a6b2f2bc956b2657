/*
 * Runs the platform's whole-file replace, append and bounded read against real files, and checks
 * the outcome on disk as well as the returned error. Each test builds its own temporary root, puts
 * a known file there, makes one call, then reads the bytes back and lists the folder for
 * leftovers. Disk-full errors come from a scoped failure object or from a small mounted disk that
 * is filled up. The failure objects live in inner blocks, so the checks that follow run with
 * normal writes again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_env.h"
#include "tests/support/write_failure.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// cares about existence has to ask for it separately.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are in the file before the next call looks at it. An existing file is truncated first.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Everything in the folder but the named files: a temporary file left behind shows here.
std::vector<std::string> Others(const std::string& folder, const std::vector<std::string>& known) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

TEST(AtomicFile, ReplacesWholeAndKeepsTheOldFilesMode) {
  testing_support::TempEnv env;
  const std::string path = env.Root() + "/list.dat";
  Put(path, "old");
  // The mode is set with chmod because the mode a new file gets depends on the umask of whoever
  // runs the tests.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  platform::FileError error;
  ASSERT_TRUE(platform::WriteFileAtomically(path, "new contents", &error)) << error.Text();
  EXPECT_EQ(Slurp(path), "new contents");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(Others(env.Root(), {"list.dat", "config", "home"}).empty());

  // Through a link the link stays and its target changes.
  const std::string link = env.Root() + "/link.dat";
  // The link points at the file just replaced. Renaming a new file over the link's own path would
  // turn the link into a regular file and leave the target with its old text, and the two checks
  // below catch both.
  fs::create_symlink(path, link);
  ASSERT_TRUE(platform::WriteFileAtomically(link, "via link", &error)) << error.Text();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(path), "via link");
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileWholeAndSaysWhy) {
  testing_support::TempEnv env;
  const std::string path = env.Root() + "/out.csv";
  const std::string old(100000, 'o');
  const std::string big(300000, 'n');  // several buffered writes
  // The failure is moved from the first write to later ones, so the old file has to survive both
  // when nothing was written and when part of the new contents was already out.
  for (int nth : {1, 2, 4}) {
    Put(path, old);
    platform::FileError error;
    {
      testing_support::WriteFailure full(nth);
      platform::AtomicFile file(path);
      ASSERT_TRUE(file.Open());
      bool ok = true;
      // Write stands before ok in the condition, so it is still called after a failure: all 300
      // pieces of 1000 bytes are offered, and one false result keeps ok false to the end.
      for (size_t i = 0; i < big.size(); i += 1000) ok = file.Write(std::string_view(big).substr(i, 1000)) && ok;
      // Commit runs only if every Write returned true. Since writes are buffered, the failure may
      // show in either, and the test accepts both.
      EXPECT_FALSE(ok && file.Commit()) << "write " << nth;
      // The error is copied out because file ends with this block. The checks below then see the
      // folder as it is after the destructor has run, which is when a leftover temporary file
      // would count.
      error = file.Error();
    }
    EXPECT_EQ(Slurp(path), old) << "write " << nth;
    EXPECT_EQ(error.path, path);
    EXPECT_EQ(error.number, ENOSPC);
    EXPECT_EQ(error.Text(), path + ": No space left on device");
    EXPECT_TRUE(Others(env.Root(), {"out.csv", "config", "home"}).empty()) << "temporary file left behind";
  }

  // The one-call form the same way; and a missing file stays missing.
  const std::string fresh = env.Root() + "/fresh.dat";
  {
    testing_support::WriteFailure full;
    platform::FileError error;
    EXPECT_FALSE(platform::WriteFileAtomically(fresh, "x", &error));
    EXPECT_EQ(error.number, ENOSPC);
  }
  EXPECT_FALSE(fs::exists(fresh));
}

TEST(AtomicFile, RefusesTargetsThatAreNotRegularFiles) {
  // The targets are made here except for the device, which belongs to the system. The last path
  // has no parent folder, so no temporary file can be created beside it.
  testing_support::TempEnv env;
  const std::string fifo = env.Root() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(env.Root() + "/folder");
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {fifo, "Not a regular file"},
      {"/dev/null", "Not a regular file"},  // must never be renamed over, not even as root
      {env.Root() + "/folder", "Is a directory"},
      {env.Root() + "/no/such/folder/x", "No such file or directory"},
  };
  for (const auto& c : cases) {
    platform::FileError error;
    EXPECT_FALSE(platform::WriteFileAtomically(c.path, "x", &error)) << c.path;
    EXPECT_EQ(error.reason, c.reason) << c.path;
    EXPECT_EQ(error.path, c.path);
  }
  // An error return alone would not show that the target survived, so the device and the pipe are
  // looked at again after all the calls.
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(AppendToFile, AppendsAndCutsAFailedWriteBack) {
  testing_support::TempEnv env;
  const std::string path = env.Root() + "/run.log";
  ASSERT_TRUE(platform::AppendToFile(path, "one\r\n"));
  ASSERT_TRUE(platform::AppendToFile(path, "two\r\n"));
  {
    // The failure ends with the block. The two lines appended before it must then be the whole
    // contents, with no piece of the third.
    testing_support::WriteFailure full;
    platform::FileError error;
    EXPECT_FALSE(platform::AppendToFile(path, "three\r\n", &error));
    EXPECT_EQ(error.Text(), path + ": No space left on device");
  }
  EXPECT_EQ(Slurp(path), "one\r\ntwo\r\n");
  platform::FileError error;
  // Appending creates a missing file, as the first call above did, but not a missing folder.
  EXPECT_FALSE(platform::AppendToFile(env.Root() + "/none/run.log", "x", &error));
  EXPECT_EQ(error.number, ENOENT);
}

// A line that only partly fits on a disk that really fills up is taken out again.
TEST(AppendToFile, APartLineOnARealFullDiskIsCutBack) {
  testing_support::TempEnv env;
  testing_support::SmallDisk disk(env.Root() + "/disk");
  if (!disk.Mounted()) GTEST_SKIP() << "no file system can be mounted here: " << disk.Why();
  const std::string path = env.Root() + "/disk/run.log";
  const std::string old = std::string(4000, 'o') + "\r\n";  // room for 94 more bytes in its page
  Put(path, old);
  // The disk is filled only after the old contents are stored, otherwise Put itself would run out
  // of room.
  disk.Fill();
  platform::FileError error;
  // The old text is 4002 bytes, so 94 of the 302 new bytes fit in its 4096-byte page and the other
  // 208 need a page the disk no longer has. The write is therefore cut short instead of being
  // refused outright, and those 94 bytes have to be removed again.
  EXPECT_FALSE(platform::AppendToFile(path, std::string(300, 'n') + "\r\n", &error));
  EXPECT_EQ(error.number, ENOSPC);
  disk.Empty();
  EXPECT_EQ(Slurp(path), old);
}

TEST(ReadRegularFile, RefusesSpecialFilesAtOnceAndBoundsTheSize) {
  testing_support::TempEnv env;
  const std::string fifo = env.Root() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string small = env.Root() + "/small.txt";
  // Four bytes long. The bound is inclusive: 3 refuses this file and 4 reads it.
  Put(small, "a\nb\n");
  const struct {
    std::string path;
    size_t bound;
    const char* reason;  // nullptr: read
  } cases[] = {
      {fifo, platform::kMaxTextFileSize, "Not a regular file"},  // no writer: must not wait for one
      {"/dev/null", platform::kMaxTextFileSize, "Not a regular file"},
      {"/dev/zero", platform::kMaxTextFileSize, "Not a regular file"},
      {env.Root(), platform::kMaxTextFileSize, "Is a directory"},
      {env.Root() + "/missing", platform::kMaxTextFileSize, "No such file or directory"},
      {small, 3, "File too large"},
      {small, 4, nullptr},
  };
  for (const auto& c : cases) {
    // The buffer starts with text in it, so the check for an empty result proves that a refused
    // read clears what the caller passed in.
    std::string bytes = "stale";
    platform::FileError error;
    bool ok = platform::ReadRegularFile(c.path, bytes, &error, c.bound);
    if (c.reason) {
      EXPECT_FALSE(ok) << c.path;
      EXPECT_EQ(error.reason, c.reason) << c.path;
      EXPECT_TRUE(bytes.empty()) << c.path;
    } else {
      EXPECT_TRUE(ok) << c.path;
      EXPECT_EQ(bytes, "a\nb\n");
    }
  }
}

}  // namespace

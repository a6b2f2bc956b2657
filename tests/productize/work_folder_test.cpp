/*
 * Exercises a private work folder, and the tree copy and tree delete that go with it, on real
 * files below a temporary root. The fixture lays out a source tree of awkward entries beside an
 * outside folder that must come through unchanged. A work folder is made with Create, filled with
 * CopyPath and taken away by Remove or by its destructor. Copies and deletions are judged by
 * reading the files back, and links are examined with symlink_status, because following a looping
 * or outward link would report on something else.
 */
#include "productize/work_folder.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next line of a test runs. A failed open is silent here and shows up later as a mismatch in Read.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that is absent or cannot be opened reads as an empty string, so comparing with non-empty
// text also proves that the file is there.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::perms Perms(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// A source tree with what a copy must not trip over: a read-only file, a read-only
// folder, a link to a file outside the tree, a link to an outside folder, a link
// inside the tree and a link loop.
class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = env.Root();
    outside = root / "outside";
    fs::create_directories(outside / "keep");
    Write(outside / "secret.txt", "outside");
    Write(outside / "keep" / "inner.txt", "inner");

    source = root / "prog" / "S28";
    fs::create_directories(source / "sub");
    fs::create_directories(source / "ro");
    Write(source / "T800_0100_0102.csv", "list");
    Write(source / "sub" / "GQRX_F300_0102.s28", "S0...");
    Write(source / "ro" / "GQRX_E830_0102.s28", "read-only");
    fs::permissions(source / "ro" / "GQRX_E830_0102.s28", fs::perms::owner_read | fs::perms::group_read);
    // Comes after the file inside is written: without the owner's write bit an ordinary user can
    // neither add nor remove entries in this folder.
    fs::permissions(source / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_symlink(outside / "secret.txt", source / "out_file");
    fs::create_symlink(outside, source / "out_folder");
    // The target is relative, so the same link text placed in a copy leads to the copy's csv and
    // not to the source's.
    fs::create_symlink("T800_0100_0102.csv", source / "list_link");
    // A link may name a target that does not exist yet, which lets the two halves of the loop be
    // made one after the other.
    fs::create_symlink("loop_b", source / "loop_a");
    fs::create_symlink("loop_a", source / "loop_b");
    // Leads from sub back to S28; a copy that followed it would descend through sub/up/sub/up
    // without end.
    fs::create_symlink("..", source / "sub" / "up");
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the folder its write bit back so that an ordinary user can delete its file again. The
    // error code keeps this quiet when SetUp stopped before the folder existed.
    fs::permissions(source / "ro", fs::perms::owner_all, fs::perm_options::add, ec);
  }

  testing_support::TempEnv env;
  fs::path root, outside, source;
};

TEST_F(WorkFolderTest, CopiesTheTreeWithLinksAsLinksAndDeletesItWithoutTouchingTheOutside) {
  PrivateWorkFolder work;
  std::string error;
  ASSERT_TRUE(work.Create("COM7", error)) << error;
  const fs::path folder = work.Path();
  // Exactly the owner's read, write and search bits, 0700; a single group or other bit fails the
  // comparison.
  EXPECT_EQ(Perms(folder), fs::perms::owner_all);
  EXPECT_NE(folder.filename().string().find("COM7"), std::string::npos) << folder;

  // The destination is an existing folder, so the tree arrives under its own name, as S28 inside
  // it.
  ASSERT_TRUE(CopyPath(source, folder, error)) << error;
  const fs::path copy = folder / "S28";
  EXPECT_EQ(Read(copy / "T800_0100_0102.csv"), "list");
  EXPECT_EQ(Read(copy / "sub" / "GQRX_F300_0102.s28"), "S0...");
  EXPECT_EQ(Read(copy / "ro" / "GQRX_E830_0102.s28"), "read-only");
  // Copies are the owner's to change and delete.
  EXPECT_NE(Perms(copy / "ro" / "GQRX_E830_0102.s28") & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(Perms(copy / "ro") & fs::perms::owner_write, fs::perms::none);
  // The link texts are compared without resolving them, as loop_a and loop_b lead nowhere.
  for (const char* link : {"out_file", "out_folder", "list_link", "loop_a", "loop_b", "sub/up"}) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(copy / link))) << link;
    EXPECT_EQ(fs::read_symlink(copy / link), fs::read_symlink(source / link)) << link;
  }
  EXPECT_EQ(Read(copy / "list_link"), "list");

  // The copy still holds links to the outside file and folder at this point, so a removal that
  // followed them would show in the reads below.
  EXPECT_TRUE(work.Remove());
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(Read(outside / "secret.txt"), "outside");
  EXPECT_EQ(Read(outside / "keep" / "inner.txt"), "inner");
  EXPECT_EQ(Read(source / "ro" / "GQRX_E830_0102.s28"), "read-only");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(source / "loop_a")));
}

TEST_F(WorkFolderTest, DeleteFolderTreeTakesReadOnlyEntriesAndOnlyTheLinksThemselves) {
  const fs::path tree = root / "tree";
  fs::create_directories(tree / "ro" / "deeper");
  Write(tree / "ro" / "deeper" / "file", "x");
  fs::permissions(tree / "ro" / "deeper" / "file", fs::perms::owner_read);
  // Removing an entry takes write permission on the folder that holds it, so the deletion has to
  // open up both "ro" and "deeper" on its way, not just the file.
  fs::permissions(tree / "ro" / "deeper", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(tree / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  fs::create_symlink(outside, tree / "ro_link");
  fs::create_symlink(outside / "secret.txt", tree / "file_link");
  fs::create_symlink("self", tree / "self");

  EXPECT_TRUE(DeleteFolderTree(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(Read(outside / "secret.txt"), "outside");
  EXPECT_EQ(Read(outside / "keep" / "inner.txt"), "inner");
  EXPECT_TRUE(DeleteFolderTree(tree)) << "nothing there is nothing left";
}

TEST_F(WorkFolderTest, RefusesCopiesThatWouldBeIncompleteOrOntoThemselves) {
  fs::create_directories(root / "dest");
  Write(root / "dest" / "file", "old");
  // CopyPath adds the source's name to a folder destination. S28 into prog therefore means
  // prog/S28, the source itself, and the csv into S28 means that same csv.
  struct Case {
    const char* what;
    fs::path from, into;
  } cases[] = {
      {"destination inside the source", source, source / "sub"},
      {"destination is the source", source, source},
      {"source onto itself in its parent", source, source.parent_path()},
      {"missing source", root / "none", root / "dest"},
      {"missing destination", source, root / "none"},
      {"folder onto a file", source, root / "dest" / "file"},
      {"file onto itself", source / "T800_0100_0102.csv", source},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a message can only come from the refusal being tested.
    std::string error;
    EXPECT_FALSE(CopyPath(c.from, c.into, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // The copy into its own subfolder has to be refused before anything is created there.
  EXPECT_FALSE(fs::exists(source / "sub" / "S28"));
  EXPECT_EQ(Read(root / "dest" / "file"), "old");
  EXPECT_EQ(Read(source / "T800_0100_0102.csv"), "list");
}

TEST_F(WorkFolderTest, CopiesOneFileOntoAFileOrIntoAFolder) {
  fs::create_directories(root / "dest");
  Write(root / "dest" / "old.csv", "old");
  // An ordinary user cannot open this file for writing, so the copy has to get past the read-only
  // target to replace its text.
  fs::permissions(root / "dest" / "old.csv", fs::perms::owner_read);
  std::string error;
  ASSERT_TRUE(CopyPath(source / "T800_0100_0102.csv", root / "dest" / "old.csv", error)) << error;
  EXPECT_EQ(Read(root / "dest" / "old.csv"), "list");
  ASSERT_TRUE(CopyPath(source / "T800_0100_0102.csv", root / "dest", error)) << error;
  EXPECT_EQ(Read(root / "dest" / "T800_0100_0102.csv"), "list");
  // A link standing at the destination is replaced, not written through.
  fs::create_symlink(outside / "secret.txt", root / "dest" / "through");
  ASSERT_TRUE(CopyPath(source / "T800_0100_0102.csv", root / "dest" / "through", error)) << error;
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root / "dest" / "through")));
  EXPECT_EQ(Read(outside / "secret.txt"), "outside");
}

TEST_F(WorkFolderTest, AnEntryThatCannotBeReadFailsTheCopyAndNamesIt) {
  // Opening a pipe for reading waits until someone writes to it, so the copy must recognise it by
  // its type; a plain open would hang the test.
  ASSERT_EQ(mkfifo((source / "sub" / "pipe").c_str(), 0600), 0);
  PrivateWorkFolder work;
  std::string error;
  ASSERT_TRUE(work.Create("COM7", error));
  EXPECT_FALSE(CopyPath(source, work.Path(), error));
  EXPECT_NE(error.find("pipe"), std::string::npos) << error;
  // With the pipe gone, the next failure can only come from the unreadable file.
  fs::remove(source / "sub" / "pipe");

  if (geteuid() != 0) {  // the superuser reads every file
    fs::permissions(source / "sub" / "GQRX_F300_0102.s28", fs::perms::none);
    EXPECT_FALSE(CopyPath(source, work.Path(), error));
    EXPECT_NE(error.find("GQRX_F300_0102.s28"), std::string::npos) << error;
    fs::permissions(source / "sub" / "GQRX_F300_0102.s28", fs::perms::owner_all);
  }
  const fs::path folder = work.Path();
  // Removal must also cope with whatever the two failed copies left behind.
  EXPECT_TRUE(work.Remove());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(WorkFolderTest, TheWorkFolderGoesWithItsOwnerAndCarriesOnlyPlainCharacters) {
  fs::path folder;
  {
    PrivateWorkFolder work;
    std::string error;
    // The port text carries separators and a parent reference; only its plain part, such as COM12,
    // may reach the folder's name.
    ASSERT_TRUE(work.Create("\\\\.\\COM12/../x", error)) << error;
    folder = work.Path();
    const std::string name = folder.filename().string();
    EXPECT_EQ(name.rfind("brenlow-", 0), 0u) << name;
    EXPECT_NE(name.find("COM12"), std::string::npos) << name;
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    // Leaves the folder non-empty, so the destructor has to delete the contents as well as the
    // folder.
    Write(folder / "left", "x");
  }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace

// The per-run temporary file: where it is made, how it is named and protected,
// that taking over a file moves it without replacing anything, and that it goes
// away with its owner.
#include "frontend/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "scratch_directory.h"

namespace korvane_test {
namespace {

// The prefix takes 8 characters and the suffix 4, so a length of 18 leaves six in between, which
// may be anything; "korvane_.tmp", with 12, does not pass.
bool LooksLikeTempName(const std::string& baseName) {
  return baseName.size() == 18 && baseName.rfind("korvane_", 0) == 0 &&
         baseName.compare(baseName.size() - 4, 4, ".tmp") == 0;
}

TEST(TempFile, DirectoryOfAName) {
  // A name without a slash lies in ".", a file directly under the root keeps "/" rather than an
  // empty string, and a trailing slash counts as the separator, so "dir/" gives "dir".
  const std::pair<const char*, const char*> cases[] = {
      {"out", "."}, {"./out", "."}, {"dir/out", "dir"}, {"/out", "/"}, {"/a/b/out", "/a/b"}, {"dir/", "dir"}, {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.first), c.second) << c.first;
}

TEST(TempFile, IsCreatedEmptyAndPrivateInTheGivenDirectory) {
  CScratchDirectory dir;
  // Declared outside the inner block because the name is needed after temp is destroyed, to check
  // that the file went with it.
  std::string name;
  {
    CTempFile temp;
    ASSERT_TRUE(temp.CreateIn(dir.Path()));
    ASSERT_TRUE(temp.Exists());
    name = temp.Name();
    // The slash belongs to the prefix, so the next line can skip the directory and one more
    // character to get the bare file name.
    ASSERT_EQ(name.rfind(dir.Path() + "/", 0), 0u) << name;
    EXPECT_TRUE(LooksLikeTempName(name.substr(dir.Path().size() + 1))) << name;
    struct stat info;
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
  }
  EXPECT_FALSE(PathExists(name));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

TEST(TempFile, FailsInAMissingDirectory) {
  CScratchDirectory dir;
  CTempFile temp;
  EXPECT_FALSE(temp.CreateIn(dir.PathOf("missing")));
  EXPECT_FALSE(temp.Exists());
}

TEST(TempFile, TakeOverMovesTheFileNextToItself) {
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("out", "decompressed"));
  // This file shares the prefix and suffix of a temporary name; the listing at the end shows that
  // neither the move nor the removal touched it.
  ASSERT_TRUE(dir.Write("korvane_.tmp", "stale"));
  CTempFile temp;
  ASSERT_TRUE(temp.TakeOver(dir.PathOf("out").c_str()));
  const std::string name = temp.Name();
  EXPECT_FALSE(dir.Exists("out"));
  EXPECT_EQ(ReadBinaryFile(name), "decompressed");
  EXPECT_EQ(name.rfind(dir.Path() + "/", 0), 0u) << name;
  EXPECT_TRUE(LooksLikeTempName(name.substr(dir.Path().size() + 1))) << name;
  EXPECT_TRUE(temp.Remove());
  EXPECT_FALSE(temp.Exists());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"korvane_.tmp"});
}

TEST(TempFile, TakeOverOfAMissingFileFailsAndCreatesNothing) {
  CScratchDirectory dir;
  CTempFile temp;
  EXPECT_FALSE(temp.TakeOver(dir.PathOf("missing").c_str()));
  EXPECT_FALSE(temp.Exists());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

TEST(TempFile, RemoveReportsAFileThatIsAlreadyGone) {
  CScratchDirectory dir;
  CTempFile temp;
  ASSERT_TRUE(temp.CreateIn(dir.Path()));
  // Deleted behind the owner's back, so Remove has nothing left to delete and must return false.
  ASSERT_EQ(unlink(temp.Name()), 0);
  EXPECT_FALSE(temp.Remove());
  EXPECT_FALSE(temp.Exists());
}

}  // namespace
}  // namespace korvane_test

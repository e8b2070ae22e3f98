// Whether two names lead to the same file, through every way a second name can
// reach it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "streams/file_identity.h"

namespace {

struct IdentityCase {
  const char* label;
  const char* first;
  const char* second;
  bool expected;
};

class FileIdentityTest : public ::testing::TestWithParam<IdentityCase> {
 protected:
  // data and other are two files with equal contents; hard and soft lead to data.
  void SetUp() override {
    WriteWholeFile(scratch_.File("data"), {1, 2, 3});
    WriteWholeFile(scratch_.File("other"), {1, 2, 3});
    ASSERT_EQ(link(scratch_.File("data").c_str(), scratch_.File("hard").c_str()), 0);
    ASSERT_EQ(symlink("data", scratch_.File("soft").c_str()), 0);
    ASSERT_EQ(mkdir(scratch_.File("sub").c_str(), 0700), 0);
  }
  ScratchDirectory scratch_;
};

// Both names exist and lead to one file.
bool NamesOneFile(const std::string& first, const std::string& second) {
  CFileIdentity a, b;
  return IdentifyName(first.c_str(), &a) && IdentifyName(second.c_str(), &b) && IsSameFile(a, b);
}

TEST_P(FileIdentityTest, ComparesDeviceAndInode) {
  const IdentityCase& c = GetParam();
  EXPECT_EQ(NamesOneFile(scratch_.File(c.first), scratch_.File(c.second)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, FileIdentityTest,
                         ::testing::Values(IdentityCase{"SameName", "data", "data", true},
                                           IdentityCase{"OtherPath", "data", "sub/../data", true},
                                           IdentityCase{"HardLink", "data", "hard", true},
                                           IdentityCase{"SymbolicLink", "soft", "data", true},
                                           IdentityCase{"EqualContents", "data", "other", false},
                                           IdentityCase{"SecondMissing", "data", "missing", false},
                                           IdentityCase{"BothMissing", "missing", "missing", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The descriptor tells about the file that was opened, even after its name
// has been given to another file.
TEST(FileIdentity, DescriptorKeepsTheFileThatWasOpened) {
  ScratchDirectory scratch;
  WriteWholeFile(scratch.File("data"), {1, 2, 3});
  const int fd = open(scratch.File("data").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  WriteWholeFile(scratch.File("other"), {4, 5, 6, 7, 8});
  ASSERT_EQ(rename(scratch.File("other").c_str(), scratch.File("data").c_str()), 0);
  CFileIdentity opened, named;
  ASSERT_TRUE(IdentifyDescriptor(fd, &opened));
  ASSERT_TRUE(IdentifyName(scratch.File("data").c_str(), &named));
  close(fd);
  EXPECT_FALSE(IsSameFile(opened, named));
  EXPECT_TRUE(opened.regular);
  EXPECT_EQ(opened.size, 3u);
  EXPECT_EQ(named.size, 5u);

  ASSERT_EQ(mkfifo(scratch.File("fifo").c_str(), 0600), 0);
  CFileIdentity fifo;
  ASSERT_TRUE(IdentifyName(scratch.File("fifo").c_str(), &fifo));
  EXPECT_FALSE(fifo.regular);
}

}  // namespace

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

using namespace korvane_test;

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
    WriteWholeFile(scratch_.PathOf("data"), std::vector<uint8_t>{1, 2, 3});
    WriteWholeFile(scratch_.PathOf("other"), std::vector<uint8_t>{1, 2, 3});
    ASSERT_EQ(link(scratch_.PathOf("data").c_str(), scratch_.PathOf("hard").c_str()), 0);
    ASSERT_EQ(symlink("data", scratch_.PathOf("soft").c_str()), 0);
    ASSERT_EQ(mkdir(scratch_.PathOf("sub").c_str(), 0700), 0);
  }
  CScratchDirectory scratch_;
};

// Both names exist and lead to one file.
bool NamesOneFile(const std::string& first, const std::string& second) {
  CFileIdentity a, b;
  return IdentifyName(first.c_str(), &a) && IdentifyName(second.c_str(), &b) && IsSameFile(a, b);
}

TEST_P(FileIdentityTest, ComparesDeviceAndInode) {
  const IdentityCase& c = GetParam();
  EXPECT_EQ(NamesOneFile(scratch_.PathOf(c.first), scratch_.PathOf(c.second)), c.expected);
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
  CScratchDirectory scratch;
  WriteWholeFile(scratch.PathOf("data"), std::vector<uint8_t>{1, 2, 3});
  const int fd = open(scratch.PathOf("data").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  WriteWholeFile(scratch.PathOf("other"), std::vector<uint8_t>{4, 5, 6, 7, 8});
  ASSERT_EQ(rename(scratch.PathOf("other").c_str(), scratch.PathOf("data").c_str()), 0);
  CFileIdentity opened, named;
  ASSERT_TRUE(IdentifyDescriptor(fd, &opened));
  ASSERT_TRUE(IdentifyName(scratch.PathOf("data").c_str(), &named));
  close(fd);
  EXPECT_FALSE(IsSameFile(opened, named));
  EXPECT_TRUE(opened.regular);
  EXPECT_EQ(opened.size, 3u);
  EXPECT_EQ(named.size, 5u);

  ASSERT_EQ(mkfifo(scratch.PathOf("fifo").c_str(), 0600), 0);
  CFileIdentity fifo;
  ASSERT_TRUE(IdentifyName(scratch.PathOf("fifo").c_str(), &fifo));
  EXPECT_FALSE(fifo.regular);
}

}  // namespace

// Whether two names lead to the same file, through every way a second name can
// reach it.
#include <unistd.h>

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

TEST_P(FileIdentityTest, ComparesDeviceAndInode) {
  const IdentityCase& c = GetParam();
  EXPECT_EQ(IsSameFile(scratch_.File(c.first).c_str(), scratch_.File(c.second).c_str()), c.expected);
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

}  // namespace

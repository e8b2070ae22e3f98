// Where an output name leads: the kind found at the end of its links, the
// descriptor a name of the process's own stands for (however it is reached),
// and the refusals, each with its errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "streams/output_name.h"

namespace {

using namespace korvane_test;
using EKind = COutputTarget::EKind;

// Resolves output names against a directory of prepared files, links and a FIFO, checking what
// each name leads to or why it is refused. SetUp builds that tree and opens one descriptor on
// "file", so the same file can be reached both by its path and through the process's descriptor
// directory. Both tests give each name a fresh COutputTarget.
class OutputName : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteWholeFile(scratch_.PathOf("file"), std::string("data")));
    ASSERT_EQ(mkdir(scratch_.PathOf("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(scratch_.PathOf("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("file", scratch_.PathOf("link").c_str()), 0);
    ASSERT_EQ(symlink("link", scratch_.PathOf("chain").c_str()), 0);
    // The target is relative to the directory holding the link, so "sub/up" leads to "file" beside
    // "sub".
    ASSERT_EQ(symlink("../file", scratch_.PathOf("sub/up").c_str()), 0);
    ASSERT_EQ(symlink("nothing", scratch_.PathOf("dangling").c_str()), 0);
    ASSERT_EQ(symlink("sub", scratch_.PathOf("tosub").c_str()), 0);
    ASSERT_EQ(symlink("loop", scratch_.PathOf("loop").c_str()), 0);
    // The longest target the system makes, which fills a buffer of PATH_MAX - 1.
    const std::string longest = "." + std::string(PATH_MAX - 1 - std::string("./file").size(), '/') + "/file";
    // With PATH_MAX 4096, one dot, 4089 slashes and "/file" make 4095 characters.
    ASSERT_EQ(longest.size(), static_cast<size_t>(PATH_MAX - 1));
    ASSERT_EQ(symlink(longest.c_str(), scratch_.PathOf("longest").c_str()), 0);
    // Open for writing, because the refusal test expects EBADF for a read-only descriptor.
    descriptor_ = open(scratch_.PathOf("file").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(descriptor_, 0);
    const std::string own = "/proc/self/fd/" + std::to_string(descriptor_);
    ASSERT_EQ(symlink(own.c_str(), scratch_.PathOf("own").c_str()), 0);
  }
  // Also runs when an assertion in SetUp fails; descriptor_ may then still be -1, and close merely
  // returns an error.
  void TearDown() override { close(descriptor_); }

  CScratchDirectory scratch_;
  int descriptor_ = -1;
};

TEST_F(OutputName, EachNameLeadsToItsKind) {
  struct CKindCase {
    std::string name;
    EKind kind;
    std::string base;  // the last component found (not for an own descriptor)
  };
  const std::string fd = std::to_string(descriptor_);
  // "chain" goes through "link" to "file", so its expected base is "file", the end of the links
  // and not the name given.
  const CKindCase cases[] = {
      {"new", EKind::kNew, "new"},
      {"file", EKind::kExisting, "file"},
      {"fifo", EKind::kExisting, "fifo"},
      {"link", EKind::kExisting, "file"},
      {"chain", EKind::kExisting, "file"},
      {"longest", EKind::kExisting, "file"},
      {"sub/up", EKind::kExisting, "file"},
      {"sub/new", EKind::kNew, "new"},
      {"tosub/new", EKind::kNew, "new"},
      {"tosub/../file", EKind::kExisting, "file"},
      {"sub/./up", EKind::kExisting, "file"},
      {"/dev/fd/" + fd, EKind::kOwnDescriptor, ""},
      {"/proc/self/fd/" + fd, EKind::kOwnDescriptor, ""},
      {"/proc/" + std::to_string(getpid()) + "/fd/" + fd, EKind::kOwnDescriptor, ""},
      {"own", EKind::kOwnDescriptor, ""},
  };
  for (const CKindCase& c : cases) {
    SCOPED_TRACE(c.name);
    COutputTarget target;
    // Absolute names are used as they stand; the others are placed in the scratch directory.
    const std::string name = c.name[0] == '/' ? c.name : scratch_.PathOf(c.name);
    ASSERT_TRUE(target.Resolve(name.c_str())) << strerror(errno);
    EXPECT_EQ(target.Kind(), c.kind);
    if (c.kind == EKind::kOwnDescriptor) {
      EXPECT_EQ(target.OwnDescriptor(), descriptor_);
      EXPECT_EQ(OwnDescriptorNamed(name.c_str()), descriptor_);
    } else {
      EXPECT_EQ(target.Base(), c.base);
      // Holds for "file" too, although descriptor_ is open on it: the route taken by the name
      // counts, not the file reached.
      EXPECT_EQ(OwnDescriptorNamed(name.c_str()), -1);
    }
  }
}

TEST_F(OutputName, RefusalsCarryTheirReason) {
  const int readOnly = open(scratch_.PathOf("file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  struct CRefusalCase {
    std::string name;
    int error;
  };
  // A missing last component alone is kNew, but a missing parent gives ENOENT and a link to a
  // missing name gives ELOOP.
  const CRefusalCase cases[] = {
      {scratch_.PathOf("dangling"), ELOOP},
      {scratch_.PathOf("loop"), ELOOP},
      {scratch_.PathOf("sub"), EISDIR},
      {scratch_.PathOf("sub/"), EISDIR},
      {scratch_.PathOf("tosub"), EISDIR},
      {scratch_.PathOf("sub/.."), EISDIR},
      {scratch_.PathOf("file/new"), ENOTDIR},
      {scratch_.PathOf("missing/new"), ENOENT},
      {"/proc/self/fd/" + std::to_string(readOnly), EBADF},
  };
  for (const CRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    COutputTarget target;
    // Cleared so that an errno left by an earlier case cannot pass for this refusal's reason.
    errno = 0;
    EXPECT_FALSE(target.Resolve(c.name.c_str()));
    EXPECT_EQ(errno, c.error) << strerror(errno);
  }
  close(readOnly);
}

}  // namespace

// Output names that someone else made: in a sticky directory others may write
// (as /tmp), a symbolic link, a FIFO or a file planted there by another user is
// refused, whatever the kernel's own protected_* settings say, and a link that
// leads to no file never makes one, anywhere. The planted name and whatever it
// points to stay as they were. The user's own links still lead to the file
// they name, which is replaced as before.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

const std::string kVictim = "the victim's file\n";

std::string CanNotOpen(const std::string& name, const std::string& reason) {
  return "\nError: can not open output file " + name + "\nkorvane: " + name + ": " + reason + "\n";
}

bool SameEntry(const struct stat& first, const struct stat& second) {
  return first.st_ino == second.st_ino && first.st_uid == second.st_uid && first.st_mode == second.st_mode &&
         first.st_size == second.st_size;
}

// Runs script in /bin/sh in dir as the user nobody.
bool RunAsNobody(const CScratchDirectory& dir, const std::string& script) {
  CProcessOptions options;
  options.workingDirectory = dir.Path();
  return RunProcess({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "/bin/sh", "-c",
                     script},
                    options)
             .exitStatus == 0;
}

class PlantedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reachable by nobody, who plants names in "shared".
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_TRUE(dir_.Write("plain", MakeTextData(30000, 81)));
    ASSERT_EQ(dir_.Run({"e", "plain", "packed"}).exitStatus, 0);
    packed_ = dir_.Read("packed");
    for (const char* directory : {"victim", "shared", "own"}) ASSERT_EQ(mkdir(dir_.PathOf(directory).c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir_.PathOf("shared").c_str(), 01777), 0);
    ASSERT_TRUE(dir_.Write("victim/target", kVictim));
  }

  CScratchDirectory dir_{"/tmp"};
  std::string packed_;
};

TEST_F(PlantedNames, AnotherUsersNameInAStickyDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "planting names as another user needs root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
  struct CPlantCase {
    const char* what;
    std::string plant;  // run as nobody in the scratch directory
    std::string planted;  // the name made
    std::vector<std::string> arguments;
  };
  const CPlantCase cases[] = {
      {"a link to an existing file", "ln -s ../victim/target shared/out", "shared/out", {"e", "plain", "shared/out"}},
      {"a link to no file", "ln -s ../victim/new shared/new", "shared/new", {"d", "packed", "shared/new"}},
      {"a FIFO", "mkfifo shared/fifo", "shared/fifo", {"d", "packed", "shared/fifo"}},
      {"a regular file", "printf planted > shared/file", "shared/file", {"d", "packed", "shared/file"}},
      {"a link to a directory, on the way", "ln -s ../victim shared/dir", "shared/dir",
       {"e", "plain", "shared/dir/target"}},
  };
  for (const CPlantCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RunAsNobody(dir_, c.plant));
    struct stat planted, target;
    ASSERT_EQ(lstat(dir_.PathOf(c.planted).c_str(), &planted), 0);
    ASSERT_EQ(stat(dir_.PathOf("victim/target").c_str(), &target), 0);
    ExpectFailure(dir_.Run(c.arguments), CanNotOpen(c.arguments.back(), "Permission denied"));
    struct stat after;
    ASSERT_EQ(lstat(dir_.PathOf(c.planted).c_str(), &after), 0);
    EXPECT_TRUE(SameEntry(planted, after)) << "the planted name was changed";
    ASSERT_EQ(stat(dir_.PathOf("victim/target").c_str(), &after), 0);
    EXPECT_TRUE(SameEntry(target, after));
    EXPECT_EQ(dir_.Read("victim/target"), kVictim);
    EXPECT_EQ(ListDirectory(dir_.PathOf("victim")), std::vector<std::string>{"target"});
    EXPECT_EQ(PartialOutputFiles(dir_.PathOf("shared")), std::vector<std::string>{});
  }
}

// The rules leave alone what the user may trust: a name of their own there, and
// a name made by the directory's owner.
TEST_F(PlantedNames, OwnNamesAndTheDirectoryOwnersAreFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "planting names as another user needs root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
  ASSERT_EQ(mkdir(dir_.PathOf("nobodys").c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir_.PathOf("nobodys").c_str(), 01777), 0);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(chown(dir_.PathOf("nobodys").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_TRUE(RunAsNobody(dir_, "ln -s ../victim/target nobodys/link"));
  ASSERT_EQ(symlink("../victim/target", dir_.PathOf("shared/mine").c_str()), 0);
  ASSERT_EQ(symlink("../victim/target", dir_.PathOf("own/link").c_str()), 0);
  for (const char* name : {"own/link", "shared/mine", "nobodys/link"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(dir_.Write("victim/target", kVictim));
    const CProcessResult result = dir_.Run({"e", "plain", name});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(dir_.Read("victim/target") == packed_) << "the link's target was not replaced";
    struct stat link;
    ASSERT_EQ(lstat(dir_.PathOf(name).c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
  }
}

// A link to no file, wherever it is, is refused as a loop: the run would make a
// file where the link's author chose. Nothing is created at its end.
TEST_F(PlantedNames, ALinkToNoFileMakesNone) {
  ASSERT_EQ(symlink("../victim/new", dir_.PathOf("own/dangling").c_str()), 0);
  ASSERT_EQ(symlink("dangling", dir_.PathOf("own/chain").c_str()), 0);
  ASSERT_EQ(symlink("../victim/missing/new", dir_.PathOf("own/deep").c_str()), 0);
  struct CDanglingCase {
    std::vector<std::string> arguments;
    std::string name;
    std::string reason;
  };
  const CDanglingCase cases[] = {
      {{"e", "plain", "own/dangling"}, "own/dangling", "Too many levels of symbolic links"},
      {{"d", "packed", "own/chain"}, "own/chain", "Too many levels of symbolic links"},
      {{"-si", "e", "own/dangling"}, "own/dangling", "Too many levels of symbolic links"},
      {{"d", "packed", "own/deep"}, "own/deep", "No such file or directory"},
  };
  for (const CDanglingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(dir_.Run(c.arguments), CanNotOpen(c.name, c.reason));
    EXPECT_EQ(ListDirectory(dir_.PathOf("victim")), std::vector<std::string>{"target"});
    EXPECT_EQ(ListDirectory(dir_.PathOf("own")), (std::vector<std::string>{"chain", "dangling", "deep"}));
  }
}

}  // namespace
}  // namespace korvane_test

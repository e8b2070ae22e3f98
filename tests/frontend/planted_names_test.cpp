// Output names that someone else made: in a sticky directory others may write
// (as /tmp), a symbolic link, a FIFO, a file or a directory planted there by
// another user is refused, and so is another user's link or directory anywhere
// below one, whatever the kernel's own protected_* settings say; a link that
// leads to no file never makes one, anywhere. The planted name and whatever it
// points to stay as they were. The user's own links still lead to the file
// they name, which is replaced as before; a planted hard link lends the output
// no mode; a name the sticky directory keeps from a rename is refused before
// any input is read.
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

// Runs script in /bin/sh in dir as user, with that user's group.
bool RunAs(const char* user, const CScratchDirectory& dir, const std::string& script) {
  const passwd* account = getpwnam(user);
  if (account == nullptr) return false;
  CProcessOptions options;
  options.workingDirectory = dir.Path();
  return RunProcess({"/usr/bin/setpriv", std::string("--reuid=") + user,
                     "--regid=" + std::to_string(account->pw_gid), "--clear-groups", "--", "/bin/sh", "-c", script},
                    options)
             .exitStatus == 0;
}

bool RunAsNobody(const CScratchDirectory& dir, const std::string& script) { return RunAs("nobody", dir, script); }

mode_t DefaultMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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

  // "nobodys": a sticky directory others may write, owned by nobody.
  void MakeNobodysStickyDirectory() {
    ASSERT_EQ(mkdir(dir_.PathOf("nobodys").c_str(), 01777), 0);
    ASSERT_EQ(chmod(dir_.PathOf("nobodys").c_str(), 01777), 0);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(dir_.PathOf("nobodys").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  CScratchDirectory dir_{"/tmp"};
  std::string packed_;
};

TEST_F(PlantedNames, AnotherUsersNameInAStickyDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "planting names as another user needs root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
  ASSERT_NO_FATAL_FAILURE(MakeNobodysStickyDirectory());
  struct CPlantCase {
    const char* what;
    const char* planter;
    std::string plant;    // run as planter in the scratch directory
    std::string planted;  // the name made
    std::vector<std::string> arguments;
    std::string from = "";  // the working directory of the run, in the scratch directory
  };
  const CPlantCase cases[] = {
      {"a link to an existing file", "nobody", "ln -s ../victim/target shared/out", "shared/out",
       {"e", "plain", "shared/out"}},
      {"a link to no file", "nobody", "ln -s ../victim/new shared/new", "shared/new", {"d", "packed", "shared/new"}},
      {"a FIFO", "nobody", "mkfifo shared/fifo", "shared/fifo", {"d", "packed", "shared/fifo"}},
      {"a regular file", "nobody", "printf planted > shared/file", "shared/file", {"d", "packed", "shared/file"}},
      {"a link to a directory, on the way", "nobody", "ln -s ../victim shared/dir", "shared/dir",
       {"e", "plain", "shared/dir/target"}},
      {"a directory with a link in it", "nobody", "mkdir shared/planted && ln -s ../../victim/target shared/planted/out",
       "shared/planted/out", {"e", "plain", "shared/planted/out"}},
      {"a directory with a link to a directory in it", "nobody",
       "mkdir shared/way && ln -s ../../victim shared/way/dirlink", "shared/way/dirlink",
       {"e", "plain", "shared/way/dirlink/target"}},
      {"a directory, for a new output in it", "nobody", "mkdir shared/empty", "shared/empty",
       {"e", "plain", "shared/empty/new"}},
      {"a directory with a link in it, as the working directory", "nobody",
       "mkdir shared/home && ln -s ../../victim/target shared/home/out", "shared/home/out",
       {"e", "../../plain", "out"}, "shared/home"},
      // The rule reads who owns a name, not who made it: root plants these
      // for a third user.
      {"a third user's link in a directory of the sticky directory's owner", "root",
       "mkdir -m 777 nobodys/open && chown nobody nobodys/open && ln -s ../../victim/target nobodys/open/out && "
       "chown -h daemon nobodys/open/out",
       "nobodys/open/out", {"e", "plain", "nobodys/open/out"}},
      {"the same, reached through \"..\" from a directory of one's own", "root",
       "mkdir -m 777 nobodys/back && chown nobody nobodys/back && mkdir nobodys/back/mine && "
       "ln -s ../../victim/target nobodys/back/out && chown -h daemon nobodys/back/out",
       "nobodys/back/out", {"e", "plain", "nobodys/back/mine/../out"}},
  };
  for (const CPlantCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RunAs(c.planter, dir_, c.plant));
    struct stat planted, target;
    ASSERT_EQ(lstat(dir_.PathOf(c.planted).c_str(), &planted), 0);
    ASSERT_EQ(stat(dir_.PathOf("victim/target").c_str(), &target), 0);
    const std::vector<std::string> plantedNames = ListDirectory(dir_.PathOf(c.planted));
    CProcessOptions options;
    options.workingDirectory = dir_.PathOf(c.from);
    ExpectFailure(RunKorvane(c.arguments, options), CanNotOpen(c.arguments.back(), "Permission denied"));
    struct stat after;
    ASSERT_EQ(lstat(dir_.PathOf(c.planted).c_str(), &after), 0);
    EXPECT_TRUE(SameEntry(planted, after)) << "the planted name was changed";
    EXPECT_EQ(ListDirectory(dir_.PathOf(c.planted)), plantedNames);
    ASSERT_EQ(stat(dir_.PathOf("victim/target").c_str(), &after), 0);
    EXPECT_TRUE(SameEntry(target, after));
    EXPECT_TRUE(dir_.Read("victim/target") == kVictim) << "the victim's file was replaced";
    EXPECT_EQ(ListDirectory(dir_.PathOf("victim")), std::vector<std::string>{"target"});
    EXPECT_EQ(PartialOutputFiles(dir_.PathOf("shared")), std::vector<std::string>{});
  }
}

// The rules leave alone what the user may trust: a name of their own there, and
// a name of the sticky directory's owner, also in a directory of theirs.
TEST_F(PlantedNames, OwnNamesAndTheDirectoryOwnersAreFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "planting names as another user needs root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
  ASSERT_NO_FATAL_FAILURE(MakeNobodysStickyDirectory());
  ASSERT_TRUE(RunAsNobody(dir_, "ln -s ../victim/target nobodys/link"));
  ASSERT_TRUE(RunAsNobody(dir_, "mkdir nobodys/sub && ln -s ../../victim/target nobodys/sub/link"));
  ASSERT_EQ(symlink("../victim/target", dir_.PathOf("shared/mine").c_str()), 0);
  ASSERT_EQ(symlink("../victim/target", dir_.PathOf("own/link").c_str()), 0);
  for (const char* name : {"own/link", "shared/mine", "nobodys/link", "nobodys/sub/link"}) {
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

// A link to no file, wherever it is, is refused: as a loop where only its last
// component is missing, for the missing directory where one on its way is.
// The run would make a file where the link's author chose; nothing is created
// at its end.
TEST_F(PlantedNames, ALinkToNoFileMakesNone) {
  ASSERT_EQ(symlink("../victim/new", dir_.PathOf("own/dangling").c_str()), 0);
  ASSERT_EQ(symlink("dangling", dir_.PathOf("own/chain").c_str()), 0);
  ASSERT_EQ(symlink("../victim/missing/new", dir_.PathOf("own/deep").c_str()), 0);
  ASSERT_EQ(symlink(dir_.PathOf("victim/missing/new").c_str(), dir_.PathOf("own/absolute").c_str()), 0);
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
      {{"e", "plain", "own/absolute"}, "own/absolute", "No such file or directory"},
  };
  for (const CDanglingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(dir_.Run(c.arguments), CanNotOpen(c.name, c.reason));
    EXPECT_EQ(ListDirectory(dir_.PathOf("victim")), std::vector<std::string>{"target"});
    EXPECT_EQ(ListDirectory(dir_.PathOf("own")), (std::vector<std::string>{"absolute", "chain", "dangling", "deep"}));
  }
}

// An existing output lends the new one its permission bits only when it was
// the running user's own file with no other name: nobody can link a file of
// root's with mode 0666 into a sticky directory as the output's name (a file
// another may read and write can be linked whatever protected_hardlinks says),
// and root's output there must not be writable by all. The other name keeps
// its file and mode.
TEST_F(PlantedNames, APlantedNameLendsTheOutputNoMode) {
  if (geteuid() != 0) GTEST_SKIP() << "planting names as another user needs root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
  ASSERT_NO_FATAL_FAILURE(MakeNobodysStickyDirectory());
  ASSERT_TRUE(dir_.Write("victim/open", kVictim));
  ASSERT_EQ(chmod(dir_.PathOf("victim/open").c_str(), 0666), 0);
  struct CModeCase {
    const char* what;
    std::string plant;  // run as nobody in the scratch directory
    std::string name;
  };
  const CModeCase cases[] = {
      {"a hard link to a file of root's with mode 0666", "ln victim/open shared/hard", "shared/hard"},
      {"a file of the sticky directory's owner with mode 0666", "printf planted > nobodys/file && chmod 666 nobodys/file",
       "nobodys/file"},
  };
  for (const CModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RunAsNobody(dir_, c.plant));
    const CProcessResult result = dir_.Run({"e", "plain", c.name});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(dir_.Read(c.name) == packed_);
    struct stat output;
    ASSERT_EQ(stat(dir_.PathOf(c.name).c_str(), &output), 0);
    EXPECT_EQ(output.st_mode & 07777, DefaultMode());
    EXPECT_EQ(dir_.Read("victim/open"), kVictim);
    struct stat other;
    ASSERT_EQ(stat(dir_.PathOf("victim/open").c_str(), &other), 0);
    EXPECT_EQ(other.st_mode & 07777, 0666u);
  }
}

// In a sticky directory a file cannot be renamed over when neither it nor the
// directory belongs to the user: such an output is refused with the system's
// reason before any input is read, here from a FIFO that never ends. The
// user's own file there is replaced as anywhere.
TEST_F(PlantedNames, AnOutputTheStickyBitKeepsIsRefusedBeforeCoding) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
  ASSERT_EQ(mkfifo(dir_.PathOf("endless").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.PathOf("endless").c_str(), 0666), 0);
  struct CKeptCase {
    const char* what;
    std::string name;
    std::string input;
    uid_t owner;
    bool replaced;  // else refused, the name keeping its file
  };
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const CKeptCase cases[] = {
      {"root's file with mode 0666 in root's sticky directory", "shared/rootowned", "endless", 0, false},
      {"nobody's own file there", "shared/nobodys", "plain", nobody->pw_uid, true},
  };
  for (const CKeptCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dir_.Write(c.name, kVictim));
    ASSERT_EQ(chmod(dir_.PathOf(c.name).c_str(), 0666), 0);
    ASSERT_EQ(chown(dir_.PathOf(c.name).c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    // The shell holds the FIFO open for writing, so its reader never meets its end.
    CProcessOptions options;
    options.workingDirectory = dir_.Path();
    options.environment = {std::string("K=") + KORVANE_BINARY};
    const CProcessResult result = RunProcess(
        {"/bin/sh", "-c",
         "exec 3<>endless; exec /usr/bin/setpriv --reuid=nobody --regid=" + std::to_string(nobody->pw_gid) +
             " --clear-groups -- \"$K\" e " + c.input + " " + c.name},
        options);
    if (c.replaced) {
      ASSERT_EQ(result.exitStatus, 0) << result.standardError;
      EXPECT_TRUE(dir_.Read(c.name) == packed_);
      struct stat output;
      ASSERT_EQ(stat(dir_.PathOf(c.name).c_str(), &output), 0);
      EXPECT_EQ(output.st_mode & 07777, 0666u) << "an own file keeps its bits";
    } else {
      ExpectFailure(result, CanNotOpen(c.name, "Operation not permitted"));
      EXPECT_EQ(dir_.Read(c.name), kVictim);
    }
    EXPECT_EQ(PartialOutputFiles(dir_.PathOf("shared")), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace korvane_test

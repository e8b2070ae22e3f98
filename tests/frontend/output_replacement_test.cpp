// What stands under the output's name at every moment a run can end: the old
// output, the complete new stream, or (for a stream written directly into a
// file that can be seeked) something that fails d with status 1. Run as a shell
// runs the program: real FIFOs, real signals (SIGKILL too), an address space
// limit in the child, two runs writing one output at once; and the attributes a
// new output gets, and where the padding goes.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

const std::string kPrevious = "previous output";
// 2001-09-09, long before any run of these tests.
constexpr time_t kOldTime = 1000000000;

struct stat StatOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

bool SetOldTime(const std::string& path) {
  const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Runs script in /bin/sh in dir, the program as "$K"; the shell ends by exec of
// the program, so the child is the program itself.
CChildProcess StartScript(const CScratchDirectory& dir, const std::string& script,
                          const std::vector<std::string>& environment = {}) {
  CProcessOptions options;
  options.workingDirectory = dir.Path();
  options.environment = environment;
  options.environment.push_back(std::string("K=") + KORVANE_BINARY);
  return CChildProcess({"/bin/sh", "-c", script}, options);
}

// Returns once path holds at least size bytes, or false after a generous deadline.
bool WaitForSize(const std::string& path, off_t size) {
  return WaitUntil([&] {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_size >= size;
  });
}

class OutputReplacement : public ::testing::Test {
 protected:
  void SetUp() override {
    // Larger than the default dictionary, and slow to compress.
    ASSERT_TRUE(dir_.Write("big", MakeRandomData(12u << 20, 71)));
    ASSERT_EQ(mkfifo(dir_.PathOf("fifo").c_str(), 0600), 0);
  }

  CProcessResult Decode(const std::string& packed) const { return dir_.Run({"d", packed, "back"}); }

  // A new FIFO under the name "fifo", and a writer of big into it that the test
  // waits for. A pipe outlives its reader while a writer holds it open, with
  // what that reader left unread: with one FIFO for every round, the next
  // round's reader got those bytes before its own.
  std::unique_ptr<CChildProcess> StartFeed() const {
    unlink(dir_.PathOf("fifo").c_str());
    EXPECT_EQ(mkfifo(dir_.PathOf("fifo").c_str(), 0600), 0);
    CProcessOptions options;
    options.workingDirectory = dir_.Path();
    return std::make_unique<CChildProcess>(std::vector<std::string>{"/bin/sh", "-c", "exec cat big > fifo"}, options);
  }

  CProcessResult Shell(const std::string& script) const {
    CProcessOptions options;
    options.workingDirectory = dir_.Path();
    options.environment = {std::string("K=") + KORVANE_BINARY};
    return RunProcess({"/bin/sh", "-c", script}, options);
  }

  CScratchDirectory dir_;
};

// The input comes through a FIFO, so its length is not known while the stream
// is written: the stored length can only be settled at the end.
TEST_F(OutputReplacement, StoppedRunNeverLeavesAStreamThatDecodes) {
  struct CStopCase {
    const char* what;
    std::string script;
    int signalNumber;
    bool fed;     // big comes through the FIFO
    bool direct;  // written straight into out.kv, not as a new file
  };
  const CStopCase cases[] = {
      {"eat of a FIFO, SIGTERM", "exec \"$K\" eat fifo out.kv", SIGTERM, true, false},
      {"eat of a FIFO, SIGKILL", "exec \"$K\" eat fifo out.kv", SIGKILL, true, false},
      {"e of a /proc file, SIGTERM", "exec \"$K\" e /proc/self/pagemap out.kv", SIGTERM, false, false},
      {"eat of a FIFO to a redirected standard output, SIGKILL", "exec >out.kv; exec \"$K\" eat fifo -so", SIGKILL,
       true, true},
      {"e of a /proc file to a redirected standard output, SIGKILL",
       "exec >out.kv; exec \"$K\" e /proc/self/pagemap -so", SIGKILL, false, true},
  };
  for (const CStopCase& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(dir_.PathOf("out.kv").c_str());
    unlink(dir_.PathOf("back").c_str());
    const std::unique_ptr<CChildProcess> feed = c.fed ? StartFeed() : nullptr;
    CChildProcess child = StartScript(dir_, c.script);
    ASSERT_TRUE(child.Started());
    if (c.direct) {
      // The header with its provisional length is there.
      ASSERT_TRUE(WaitForSize(dir_.PathOf("out.kv"), 13));
    } else {
      ASSERT_TRUE(child.WaitForOutputOpenIn(dir_.Path()));
    }
    ASSERT_TRUE(child.Stop()) << "the run ended before it could be stopped";
    child.Signal(c.signalNumber);
    child.Continue();
    const CProcessResult result = child.Finish();
    // Its reader gone, the writer ends by SIGPIPE.
    if (feed) feed->Finish();
    EXPECT_FALSE(result.exited) << result.exitStatus << result.standardError;
    EXPECT_EQ(result.signalNumber, c.signalNumber);
    if (!c.direct) {
      EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"big", "fifo"})) << "a new file was left";
      continue;
    }
    const CProcessResult decoded = Decode("out.kv");
    EXPECT_EQ(decoded.exitStatus, 1) << "a stopped stream decoded as a success";
    EXPECT_EQ(decoded.standardError, "Decoder error\n");
    EXPECT_FALSE(PathExists(dir_.PathOf("back")));
  }
}

// The same output written by two runs at once: both succeed, and the name ends
// as the complete output of one of them.
TEST_F(OutputReplacement, TwoRunsIntoOneOutputEachWriteAWholeFile) {
  const std::string small = MakeTextData(3000, 72);
  const std::string large = MakeTextData(2u << 20, 76);
  ASSERT_TRUE(dir_.Write("small", small));
  ASSERT_TRUE(dir_.Write("large", large));
  ASSERT_EQ(dir_.Run({"e", "large", "large.kv"}).exitStatus, 0);
  ASSERT_EQ(dir_.Run({"e", "small", "small.kv"}).exitStatus, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const CProcessResult result =
        Shell("\"$K\" d large.kv O & p=$!; \"$K\" d small.kv O; a=$?; wait $p; exit $((a * 2 + $?))");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string output = dir_.Read("O");
    EXPECT_TRUE(output == large || output == small) << "O holds " << output.size() << " bytes of neither";
    EXPECT_EQ(PartialOutputFiles(dir_.Path()), std::vector<std::string>{});
  }
}

// A run refused before its coding, or one that fails half-way, leaves an
// existing output byte for byte as it was, with its time, and makes no file.
TEST_F(OutputReplacement, FailureLeavesTheExistingOutputAsItWas) {
  ASSERT_TRUE(dir_.Write("in", MakeTextData(200000, 73)));
  ASSERT_EQ(dir_.Run({"e", "in", "packed"}).exitStatus, 0);
  const std::string packed = dir_.Read("packed");
  ASSERT_TRUE(dir_.Write("cut", packed.substr(0, packed.size() / 2)));
  // A property byte of 225 is past the largest the format allows.
  std::string refused = packed.substr(0, 13);
  refused[0] = static_cast<char>(225 ^ kHeaderMask);
  ASSERT_TRUE(dir_.Write("garbage", refused));
  ASSERT_TRUE(dir_.Write("short", packed.substr(0, 9)));
  struct CFailureCase {
    const char* what;
    std::vector<std::string> arguments;
    rlim_t addressSpaceLimit;
    rlim_t fileSizeLimit;
    std::string message;
  };
  const CFailureCase cases[] = {
      // An input larger than the dictionary: the match finder needs all of it.
      {"e under a small address space", {"e", "big", "out"}, 60000u << 10, 0, "\nError: Can not allocate memory\n"},
      {"eat under a small address space", {"eat", "big", "out"}, 60000u << 10, 0,
       "\nError: Can not allocate memory\n"},
      {"d of a header it refuses", {"d", "garbage", "out"}, 0, 0, "SetDecoderProperties error\n"},
      {"d of a header cut short", {"d", "short", "out"}, 0, 0, "Read error\n"},
      {"d of a stream cut half-way", {"d", "cut", "out"}, 0, 0, "Decoder error\n"},
      {"e stopped by a file size limit", {"e", "big", "out"}, 0, 1u << 20,
       "\nEncoder error = 1B\nkorvane: out: File too large\n"},
      {"d stopped by a file size limit", {"d", "packed", "out"}, 0, 64u << 10,
       "Decoder error\nkorvane: out: File too large\n"},
  };
  const std::vector<std::string> names = {"big", "cut", "fifo", "garbage", "in", "out", "packed", "short"};
  for (const CFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.addressSpaceLimit != 0 && KORVANE_TEST_SANITIZED) continue;  // the sanitizer reserves far more
    ASSERT_TRUE(dir_.Write("out", kPrevious));
    ASSERT_TRUE(SetOldTime(dir_.PathOf("out")));
    CProcessOptions options;
    options.addressSpaceLimit = c.addressSpaceLimit;
    options.fileSizeLimit = c.fileSizeLimit;
    const CProcessResult result = dir_.Run(c.arguments, options);
    ExpectFailure(result, c.message);
    EXPECT_EQ(dir_.Read("out"), kPrevious);
    EXPECT_EQ(StatOf(dir_.PathOf("out")).st_mtime, kOldTime);
    EXPECT_EQ(dir_.Names(), names);
  }
}

// Where the file system has no unnamed files, the new file has a hidden name
// beside the output from the start: a success, a failure or any signal that
// would end the process leaves nothing of it; only SIGKILL can, under a name
// that says what it is.
TEST_F(OutputReplacement, WithoutUnnamedFilesOnlySigkillLeavesTheHiddenFile) {
  // LD_PRELOAD splits its list at spaces, and the build may lie below a path
  // with one; the shim is preloaded from a copy under /tmp.
  const CScratchDirectory shimDirectory("/tmp");
  const std::string shim = shimDirectory.PathOf("no_unnamed_files_shim.so");
  ASSERT_TRUE(WriteWholeFile(shim, ReadWholeFile(KORVANE_NO_UNNAMED_FILES_SHIM)));
  const char* sanitizerOptions = getenv("ASAN_OPTIONS");
  // The sanitizer runtime wants to be loaded first; the shim comes before it here.
  const std::vector<std::string> environment = {
      "LD_PRELOAD=" + shim,
      std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") + ":verify_asan_link_order=0"};
  ASSERT_TRUE(dir_.Write("text", MakeTextData(100000, 77)));
  const std::vector<std::string> withOutput = {"big", "fifo", "out", "text"};

  CChildProcess made = StartScript(dir_, "exec \"$K\" e text out", environment);
  ASSERT_EQ(made.Finish().exitStatus, 0);
  EXPECT_EQ(dir_.Names(), withOutput);
  ASSERT_EQ(Decode("out").exitStatus, 0);
  EXPECT_TRUE(dir_.Read("back") == dir_.Read("text"));
  ASSERT_EQ(unlink(dir_.PathOf("back").c_str()), 0);

  ASSERT_TRUE(dir_.Write("out", kPrevious));
  CChildProcess limited = StartScript(dir_, "ulimit -f 64; exec \"$K\" e big out", environment);
  EXPECT_EQ(limited.Finish().exitStatus, 1);
  EXPECT_EQ(dir_.Names(), withOutput);
  EXPECT_EQ(dir_.Read("out"), kPrevious);

  // Every signal whose default action ends the process is caught first; the
  // core-dumping SIGXCPU writes no core here.
  for (const int signalNumber : {SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPROF, SIGKILL}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const std::unique_ptr<CChildProcess> feed = StartFeed();
    CChildProcess child = StartScript(dir_, "ulimit -c 0; exec \"$K\" eat fifo out", environment);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForOutputOpenIn(dir_.Path()));
    ASSERT_TRUE(child.Stop());
    const std::vector<std::string> hidden = PartialOutputFiles(dir_.Path());
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].rfind(".out.korvane-partial-", 0), 0u) << hidden[0];
    child.Signal(signalNumber);
    child.Continue();
    const CProcessResult result = child.Finish();
    feed->Finish();
    EXPECT_EQ(result.signalNumber, signalNumber);
    EXPECT_EQ(dir_.Read("out"), kPrevious);
    EXPECT_EQ(PartialOutputFiles(dir_.Path()), signalNumber == SIGKILL ? hidden : std::vector<std::string>{});
    for (const std::string& name : hidden) unlink(dir_.PathOf(name).c_str());
  }

  // A signal the shell set to be ignored stays ignored: the run goes on to its end.
  const std::unique_ptr<CChildProcess> feed = StartFeed();
  CChildProcess ignoring = StartScript(dir_, "trap '' USR1; exec \"$K\" eat fifo out", environment);
  ASSERT_TRUE(ignoring.WaitForOutputOpenIn(dir_.Path()));
  ASSERT_TRUE(ignoring.Stop());
  ignoring.Signal(SIGUSR1);
  ignoring.Continue();
  const CProcessResult ignored = ignoring.Finish();
  EXPECT_EQ(feed->Finish().exitStatus, 0);
  EXPECT_EQ(ignored.exitStatus, 0) << ignored.standardError;
  EXPECT_EQ(PartialOutputFiles(dir_.Path()), std::vector<std::string>{});
  ASSERT_EQ(Decode("out").exitStatus, 0);
  EXPECT_TRUE(dir_.Read("back") == dir_.Read("big"));
}

// The output's directory is opened once: a run whose directory is renamed
// and replaced while it codes puts its output into the directory it opened,
// under its new name, and nothing into the one that took the old name.
TEST_F(OutputReplacement, TheOutputGoesIntoTheDirectoryItOpened) {
  ASSERT_EQ(mkdir(dir_.PathOf("sub").c_str(), 0755), 0);
  CChildProcess child = StartScript(dir_, "exec \"$K\" e big sub/out");
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitForOutputOpenIn(dir_.PathOf("sub")));
  ASSERT_TRUE(child.Stop());
  ASSERT_EQ(rename(dir_.PathOf("sub").c_str(), dir_.PathOf("moved").c_str()), 0);
  ASSERT_EQ(mkdir(dir_.PathOf("sub").c_str(), 0755), 0);
  child.Continue();
  const CProcessResult result = child.Finish();
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(ListDirectory(dir_.PathOf("sub")), std::vector<std::string>{});
  EXPECT_EQ(ListDirectory(dir_.PathOf("moved")), std::vector<std::string>{"out"});
  ASSERT_EQ(Decode("moved/out").exitStatus, 0);
  EXPECT_TRUE(dir_.Read("back") == dir_.Read("big"));
}

// Where the unnamed file could not be given its name at the end (no /proc to
// reach it through), the hidden name is taken from the start, and the run
// succeeds as before.
TEST_F(OutputReplacement, WithoutProcTheNewFileHasAHiddenNameFromTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc takes root";
  // The sanitizer's runtime reads its options and checks for leaks through /proc.
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "a sanitized build cannot run without /proc";
  const std::string hideProc = "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$K\" e big out'";
  if (Shell("unshare -m sh -c 'mount -t tmpfs none /proc && test ! -e /proc/self'").exitStatus != 0) {
    GTEST_SKIP() << "no mount namespace to hide /proc in";
  }
  ASSERT_TRUE(dir_.Write("out", kPrevious));
  CChildProcess child = StartScript(dir_, "exec " + hideProc);
  ASSERT_TRUE(child.Started());
  // The unnamed file it makes first and closes, once it sees that it cannot be
  // named, is an output open in the directory too.
  ASSERT_TRUE(WaitUntil([&] { return !PartialOutputFiles(dir_.Path()).empty(); }));
  ASSERT_TRUE(child.Stop());
  const std::vector<std::string> hidden = PartialOutputFiles(dir_.Path());
  child.Continue();
  const CProcessResult result = child.Finish();
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].rfind(".out.korvane-partial-", 0), 0u) << hidden[0];
  EXPECT_EQ(PartialOutputFiles(dir_.Path()), std::vector<std::string>{});
  ASSERT_EQ(Decode("out").exitStatus, 0);
  EXPECT_TRUE(dir_.Read("back") == dir_.Read("big"));
}

// A replaced output keeps its permission bits, unless the file had another
// name (the bits may be someone else's choice: it gets the default mode); a
// new one made from a regular file gets the file's bits without set-user-ID,
// set-group-ID and sticky; every output made from a regular file gets the
// file's modification time; an output made from the standard input gets the
// default mode and the time of the run.
TEST_F(OutputReplacement, OutputsGetThePermissionsAndTimeOfTheirOrigin) {
  ASSERT_TRUE(dir_.Write("in", MakeTextData(5000, 74)));
  ASSERT_TRUE(SetOldTime(dir_.PathOf("in")));
  struct CModeCase {
    const char* what;
    std::string script;
    mode_t expectedMode;
    bool inputTime;
  };
  const CModeCase cases[] = {
      {"new output", "chmod 640 in && \"$K\" e in out", 0640, true},
      {"new output of a set-user-ID input", "chmod 4755 in && \"$K\" e in out", 0755, true},
      {"replaced output", "chmod 644 in && echo x > out && chmod 600 out && \"$K\" e in out", 0600, true},
      {"replaced output with another name",
       "chmod 644 in && rm -f other && echo x > out && chmod 666 out && ln out other && umask 027 && \"$K\" e in out",
       0640, true},
      {"new output from the standard input", "umask 027 && \"$K\" -si e out < in", 0640, false},
  };
  for (const CModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(dir_.PathOf("out").c_str());
    const CProcessResult result = Shell(c.script);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const struct stat info = StatOf(dir_.PathOf("out"));
    EXPECT_EQ(info.st_mode & 07777, c.expectedMode);
    if (c.inputTime) {
      EXPECT_EQ(info.st_mtime, kOldTime);
    } else {
      EXPECT_GT(info.st_mtime, kOldTime);
    }
  }
  ASSERT_EQ(chmod(dir_.PathOf("in").c_str(), 0644), 0);
}

// A replaced output's set-user-ID and set-group-ID bits stay only where the new
// file got the owner and the group they stand for: nobody, replacing files in a
// directory of its own, may keep its own group's bit, but cannot give the new
// file another user or a group it is not in, and so gets neither bit.
TEST_F(OutputReplacement, SetIdBitsStayOnlyWithTheOwnerAndGroupTheyStandFor) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users and groups take root";
  std::vector<std::string> unprivileged;
  std::string reason;
  if (!UnprivilegedPrefix(&unprivileged, &reason)) GTEST_SKIP() << reason;
  const passwd* nobody = getpwnam("nobody");
  const group* nogroup = getgrnam("nogroup");
  ASSERT_TRUE(nobody != nullptr && nogroup != nullptr);
  // Reachable by nobody.
  const CScratchDirectory dir("/tmp");
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.PathOf("own").c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.PathOf("own").c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
  ASSERT_TRUE(dir.Write("in", MakeTextData(5000, 78)));
  ASSERT_EQ(chmod(dir.PathOf("in").c_str(), 0644), 0);
  struct CSetIdCase {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t setIdsAfter;
  };
  const CSetIdCase cases[] = {
      {"set-group-ID of the user's own group", nobody->pw_uid, nogroup->gr_gid, 02755, 02000},
      {"set-group-ID of a group the user is not in", nobody->pw_uid, 0, 02755, 0},
      {"set-user-ID of another user", 0, 0, 04755, 0},
  };
  const std::string out = dir.PathOf("own/out");
  std::vector<std::string> command = unprivileged;
  command.insert(command.end(), {KORVANE_BINARY, "e", "in", "own/out"});
  CProcessOptions options;
  options.workingDirectory = dir.Path();
  for (const CSetIdCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteWholeFile(out, kPrevious));
    ASSERT_EQ(chown(out.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    const CProcessResult result = RunProcess(command, options);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const struct stat info = StatOf(out);
    EXPECT_NE(ReadWholeFile(out), kPrevious);
    EXPECT_EQ(info.st_mode & 06000, c.setIdsAfter) << std::oct << info.st_mode;
  }
}

// Only the command e or eat as the front end's first argument pads: with a
// switch in front, the named output holds the stream as the standard output
// would get it.
TEST_F(OutputReplacement, OnlyTheCommandFirstPads) {
  for (size_t size = 100;; ++size) {
    ASSERT_LT(size, 120u) << "no input gave an unaligned stream";
    ASSERT_TRUE(dir_.Write("in", MakeRandomData(size, 75)));
    const CProcessResult stream = RunAfterShellSetup(dir_, "exec <in;", {"-si", "e", "-so"});
    ASSERT_EQ(stream.exitStatus, 0) << stream.standardError;
    if (stream.standardOutput.size() % 4 == 0) continue;
    const CProcessResult named = RunAfterShellSetup(dir_, "exec <in;", {"-si", "e", "out"});
    ASSERT_EQ(named.exitStatus, 0) << named.standardError;
    EXPECT_EQ(dir_.Read("out"), stream.standardOutput);
    ASSERT_EQ(dir_.Run({"e", "in", "padded"}).exitStatus, 0);
    EXPECT_EQ(dir_.Read("padded").size() % 4, 0u);
    break;
  }
}

}  // namespace
}  // namespace korvane_test

// Shared ground for the fault tables that run the real executable: a scratch
// directory holding a small input and its three compressed forms, a check that
// none of them changed and that no partial new file was left behind, the expected
// shape of a failed run, and runs whose standard output goes somewhere the test
// runner cannot offer (a full device, a pipe nobody reads).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "process_runner.h"
#include "scratch_directory.h"
#include "test_data.h"

namespace korvane_test {

// A scratch directory with "plain" (text), "packed" (e of it), "transformed" (eat
// of it) and "container" (-f86 of it), made by the program itself, and "full", a
// link to /dev/full: an output on a full device whose directory is the scratch
// directory, so whatever a run leaves next to its output lands there and not in
// the real /dev.
class CFaultFiles {
 public:
  explicit CFaultFiles(size_t plainSize = 40000) {
    plain_ = MakeTextData(plainSize, 77);
    if (!dir_.Write("plain", plain_) || symlink(kFullDevice, dir_.PathOf("full").c_str()) != 0) return;
    const bool made = dir_.Run({"e", "plain", "packed"}).exitStatus == 0 &&
                      dir_.Run({"eat", "plain", "transformed"}).exitStatus == 0;
    const CProcessResult container = dir_.Run({"e", "plain", "-sof86"});
    if (!made || container.exitStatus != 0 || !dir_.Write("container", container.standardOutput)) return;
    for (const char* name : kNames) originals_.push_back(dir_.Read(name));
    ready_ = true;
  }

  bool Ready() const { return ready_; }
  const CScratchDirectory& Dir() const { return dir_; }
  const std::string& Plain() const { return plain_; }
  std::string Original(const std::string& name) const {
    for (size_t i = 0; i < originals_.size(); ++i) {
      if (name == kNames[i]) return originals_[i];
    }
    return std::string();
  }

  // The inputs are byte for byte as made, "full" is still the link, and no
  // partial new file is in the directory.
  void ExpectInputsIntactAndNoPartialFiles() const {
    for (size_t i = 0; i < originals_.size(); ++i) {
      EXPECT_TRUE(dir_.Read(kNames[i]) == originals_[i]) << kNames[i] << " was changed";
    }
    char target[sizeof kFullDevice + 1] = {};
    EXPECT_EQ(readlink(dir_.PathOf("full").c_str(), target, sizeof target), static_cast<ssize_t>(strlen(kFullDevice)));
    EXPECT_STREQ(target, kFullDevice) << "the link to the full device was replaced";
    EXPECT_EQ(PartialOutputFiles(dir_.Path()), std::vector<std::string>{});
  }

 private:
  static constexpr const char* kNames[] = {"plain", "packed", "transformed", "container"};
  static constexpr char kFullDevice[] = "/dev/full";
  CScratchDirectory dir_;
  std::string plain_;
  std::vector<std::string> originals_;
  bool ready_ = false;
};

// The two limits on a process's memory: the address space (ulimit -v) counts
// every mapping, the data (ulimit -d) only the private writable ones.
struct CMemoryLimitKind {
  const char* name;
  const char* identifier;  // for a test's name
  rlim_t CProcessOptions::*option;
};
constexpr CMemoryLimitKind kMemoryLimitKinds[] = {{"ulimit -v", "AddressSpace", &CProcessOptions::addressSpaceLimit},
                                                  {"ulimit -d", "Data", &CProcessOptions::dataLimit}};

// Ended by exit (no signal, no timeout) with status 1 and exactly this message.
inline void ExpectFailure(const CProcessResult& result, const std::string& message) {
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.exited) << "ended by signal " << result.signalNumber;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, message);
}

#ifdef KORVANE_BINARY
// Runs the program in dir after the shell has run setup (which ends in "&&" or
// ";" and may redirect the standard output); the shell then execs the program,
// so its status and signal are the program's own.
inline CProcessResult RunAfterShellSetup(const CScratchDirectory& dir, const std::string& setup,
                                         const std::vector<std::string>& arguments, CProcessOptions options = {}) {
  std::vector<std::string> command{"/bin/sh", "-c", setup + " exec \"$0\" \"$@\"", KORVANE_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  options.workingDirectory = dir.Path();
  return RunProcess(command, options);
}

// The tests run as root, who may read and write every file; where the permissions
// must count, the program runs as the user nobody through setpriv. Stores the
// command prefix for that (empty when the tests do not run as root), or returns
// false with the reason why it cannot be done.
inline bool UnprivilegedPrefix(std::vector<std::string>* prefix, std::string* reason) {
  prefix->clear();
  if (geteuid() != 0) return true;
  const std::vector<std::string> setpriv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                            "--clear-groups", "--"};
  if (access(setpriv[0].c_str(), X_OK) != 0) {
    *reason = "running as root and setpriv is missing";
    return false;
  }
  // The build tree may lie below a directory only its owner may enter.
  std::vector<std::string> probe = setpriv;
  probe.insert(probe.end(), {"/bin/sh", "-c", "test -x \"$0\"", KORVANE_BINARY});
  if (RunProcess(probe, CProcessOptions{}).exitStatus != 0) {
    *reason = std::string("running as root, and the user nobody may not run ") + KORVANE_BINARY;
    return false;
  }
  *prefix = setpriv;
  return true;
}

// The standard output on a device whose every write fails with "no space left".
constexpr char kOutputToFullDevice[] = "exec >/dev/full;";
// The standard output on a pipe whose reader has gone: the FIFO is opened for
// reading and writing, the output goes to it, then its only reader is closed, so
// the first write meets a broken pipe.
constexpr char kOutputToPipeWithoutReader[] = "rm -f gone && mkfifo gone && exec 4<>gone >gone 4<&- &&";
#endif

}  // namespace korvane_test

// Runs the command driver in-process for the tests: each test gets a private
// working directory, the standard error stream of a run is captured through a
// temporary file, the standard input and output streams can be pointed at files,
// and the way a run ended (status, usage failure or message exception) is kept.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "address_space_limit.h"
#include "driver/command_driver.h"
#include "driver/driver_errors.h"
#include "driver/transform_flag.h"
#include "frontend/sparc_transform.h"
#include "scratch_directory.h"
#include "streams/object_model.h"
#include "test_data_generators.h"
#include "test_files.h"
#include "usage_text.h"

using korvane_test::HoldsUnderAddressSpaceLimit;
using korvane_test::MakeTextBytes;
using korvane_test::PathExists;
using korvane_test::ReadWholeFile;
using korvane_test::ReadWholeFileBytes;
using korvane_test::WriteWholeFile;

using korvane_test::kIncorrectCommandText;
using korvane_test::kUsageText;

enum class EEnding { kReturned, kUsageFailure, kMessageException, kOtherException };

struct CDriverRun {
  EEnding ending = EEnding::kReturned;
  int status = -1;
  std::string message;  // text of a message exception
  std::string err;      // everything written to stderr
};

// Points one standard descriptor at a file for the lifetime of the object.
class CRedirectedDescriptor {
 public:
  CRedirectedDescriptor(int descriptor, const std::string& name, int flags)
      : descriptor_(descriptor), saved_((std::fflush(nullptr), dup(descriptor))) {
    const int fd = open(name.c_str(), flags, 0644);
    EXPECT_GE(fd, 0) << name;
    dup2(fd, descriptor_);
    close(fd);
  }
  ~CRedirectedDescriptor() {
    std::fflush(nullptr);
    dup2(saved_, descriptor_);
    close(saved_);
  }
  CRedirectedDescriptor(const CRedirectedDescriptor&) = delete;
  CRedirectedDescriptor& operator=(const CRedirectedDescriptor&) = delete;

 private:
  int descriptor_;
  int saved_;
};

// Runs the driver on {"korvane", args...}; the program name is never looked at.
// pad: the caller asks for the padding of a compressed output file.
inline CDriverRun RunDriver(const std::vector<std::string>& args, bool pad = false) {
  std::vector<const char*> argv = {"korvane"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());

  CDriverRun run;
  char errName[] = "/tmp/korvane_driver_err_XXXXXX";
  const int errFd = mkstemp(errName);
  std::fflush(stderr);
  const int savedErr = dup(2);
  dup2(errFd, 2);
  try {
    CMessagePrinter messages(stderr);
    run.status =
        RunCommandDriver(static_cast<int>(argv.size()), argv.data(), TransformSparcCalls, pad, messages);
  } catch (const CUsageFailure&) {
    run.ending = EEnding::kUsageFailure;
  } catch (const CMessageException& exception) {
    run.ending = EEnding::kMessageException;
    run.message = exception.Text();
  } catch (...) {
    run.ending = EEnding::kOtherException;
  }
  std::fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  close(errFd);
  run.err = ReadWholeFile(errName);
  unlink(errName);
  return run;
}

// Each test runs in a fresh directory of its own, with the transform flag clear.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    savedDirectory_ = cwd;
    ASSERT_EQ(chdir(directory_.Path().c_str()), 0);
    ClearTransformFlag();
  }
  void TearDown() override {
    ClearTransformFlag();
    ASSERT_EQ(chdir(savedDirectory_.c_str()), 0);
  }

  const std::string& Directory() const { return directory_.Path(); }

  // Compresses bytes from "in" into "packed" with the given extra switches.
  void Compress(const std::vector<uint8_t>& bytes, const std::vector<std::string>& switches = {}) {
    WriteWholeFile("in", bytes);
    std::vector<std::string> args = {"e", "in", "packed"};
    args.insert(args.end(), switches.begin(), switches.end());
    const CDriverRun run = RunDriver(args);
    ASSERT_EQ(run.ending, EEnding::kReturned) << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
  }

 private:
  std::string savedDirectory_;
  korvane_test::CScratchDirectory directory_;
};

// The ways a run could once end with status 0 and lost or wrong data, or destroy
// a file the user had, run as a shell runs the program: pipes, FIFOs and
// process substitution as inputs; links, devices, FIFOs and the standard output
// as outputs; /proc and sysfs files whose size is not their content; refused
// command lines next to an existing output; a file size limit; forged stored
// lengths. Each row ends in a correct round trip or in status 1 with its
// message, the inputs stay as they were, and no partial new file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"
#include "usage_text.h"

namespace korvane_test {
namespace {

const std::string kNoKnownLength = "\nError: a transformed stream needs a known length\n";
const std::string kSameFile = "\nError: input and output are the same file\n";

struct CExpectedFile {
  std::string name;
  std::string contents;
};

struct CLossCase {
  std::string what;
  std::string script;  // bash, in the scratch directory; "$K" is the program
  int status;
  std::string standardError;
  std::vector<CExpectedFile> files;
};

// "plain" (text), "code" (SPARC code), "packed" (e of plain), "transformed"
// (eat of code) and "container" (-f86 of plain), made by the program itself.
class SilentLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = MakeTextData(40000, 91);
    code_ = ReadWholeFile(kSparcLibrary).substr(0, 300001);
    ASSERT_FALSE(code_.empty());
    ASSERT_TRUE(dir_.Write("plain", plain_));
    ASSERT_TRUE(dir_.Write("code", code_));
    ASSERT_EQ(Shell("\"$K\" e plain packed && \"$K\" eat code transformed && \"$K\" e plain -sof86 > container")
                  .exitStatus,
              0);
    for (const char* name : kInputs) inputs_.push_back(dir_.Read(name));
  }

  CProcessResult Shell(const std::string& script, CProcessOptions options = {}) const {
    options.workingDirectory = dir_.Path();
    options.environment.push_back(std::string("K=") + KORVANE_BINARY);
    return RunProcess({"/bin/bash", "-c", script}, options);
  }

  void RunCases(const std::vector<CLossCase>& cases) {
    for (const CLossCase& c : cases) {
      SCOPED_TRACE(c.what);
      const CProcessResult result = Shell(c.script);
      EXPECT_TRUE(result.exited) << "ended by signal " << result.signalNumber;
      EXPECT_EQ(result.exitStatus, c.status);
      EXPECT_EQ(result.standardError, c.standardError);
      for (const CExpectedFile& file : c.files) {
        EXPECT_TRUE(dir_.Read(file.name) == file.contents) << file.name << " holds other bytes";
      }
      for (size_t i = 0; i < inputs_.size(); ++i) EXPECT_TRUE(dir_.Read(kInputs[i]) == inputs_[i]) << kInputs[i];
      EXPECT_EQ(PartialOutputFiles(dir_.Path()), std::vector<std::string>{});
      Shell("rm -rf out back link target other fifo sub");
    }
  }

  static constexpr const char* kInputs[] = {"plain", "code", "packed", "transformed", "container"};
  CScratchDirectory dir_;
  std::string plain_;
  std::string code_;
  std::vector<std::string> inputs_;
};

TEST_F(SilentLoss, TransformOfInputsWithoutALength) {
  RunCases({
      {"eat of a pipe", "printf 'hello\\n' | \"$K\" eat /dev/stdin out && \"$K\" d out back", 0, "",
       {{"back", "hello\n"}}},
      {"eat of a FIFO", "mkfifo fifo && { cat code > fifo & } && \"$K\" eat fifo out && \"$K\" d out back", 0, "",
       {{"back", code_}}},
      {"eat of a process substitution", "\"$K\" eat <(cat code) out && \"$K\" d out back", 0, "",
       {{"back", code_}}},
      // A redirected standard output can be seeked: its provisional header is patched at the end.
      {"eat of a pipe to a standard output redirected to a file",
       "cat code | \"$K\" eat /dev/stdin -so > out && \"$K\" d out back", 0, "", {{"back", code_}}},
      {"eat of a pipe to the standard output on a pipe", "set -o pipefail; cat code | \"$K\" eat /dev/stdin -so | cat > out", 1,
       kNoKnownLength, {{"out", ""}}},
      {"eat of a pipe into a FIFO", "mkfifo fifo && cat code | \"$K\" eat /dev/stdin fifo", 1, kNoKnownLength, {}},
  });
}

TEST_F(SilentLoss, TransformAndInMemoryModeAreRefused) {
  const std::string kTransformInMemory =
      korvane_test::IncorrectCommandReport("-f86: not with eat: the container has no mark for the transform");
  RunCases({
      {"eat -sof86", "\"$K\" eat code -sof86 > out", 1, kTransformInMemory, {{"out", ""}}},
      {"d of the container it would make", "\"$K\" eat code -sof86 > out; \"$K\" d out -sof86 > back", 1,
       kTransformInMemory + "\nError: data error\n", {{"back", ""}}},
  });
}

TEST_F(SilentLoss, FilesWhoseSizeIsNotTheirContent) {
  const std::string version = ReadWholeFile("/proc/version");
  ASSERT_FALSE(version.empty());
  std::vector<CLossCase> cases = {
      {"e of a /proc file", "\"$K\" e /proc/version out && \"$K\" d out back", 0, "", {{"back", version}}},
      {"eat of a /proc file", "\"$K\" eat /proc/version out && \"$K\" d out back", 0, "", {{"back", version}}},
      {"e of a /proc file to a standard output redirected to a file",
       "\"$K\" e /proc/version -so > out && \"$K\" d out back", 0, "", {{"back", version}}},
      // Where the length cannot be corrected, the stream gets an end marker
      // instead, so a cut one fails.
      {"e of a /proc file to the standard output on a pipe",
       "set -o pipefail; \"$K\" e /proc/version -so | cat > out && \"$K\" d out back", 0, "", {{"back", version}}},
      {"e of a /proc file to the standard output on a pipe, cut",
       "\"$K\" e /proc/self/maps -so 2>/dev/null | head -c 100 > out; \"$K\" d out back", 1, "Decoder error\n", {}},
      {"eat of a /proc file to the standard output on a pipe", "set -o pipefail; \"$K\" eat /proc/version -so | cat > out",
       1, kNoKnownLength, {{"out", ""}}},
      {"-f86 of a /proc file", "\"$K\" e /proc/version out -f86 && \"$K\" d out back -f86", 0, "",
       {{"back", version}}},
      {"-f86 -mt2 of a /proc file to the standard output",
       "\"$K\" e /proc/version -sof86mt2 > out && \"$K\" d out -sof86 > back", 0, "", {{"back", version}}},
  };
  const char* sysfsFile = "/sys/kernel/mm/transparent_hugepage/enabled";
  const std::string sysfs = ReadWholeFile(sysfsFile);
  struct stat info;
  if (!sysfs.empty() && stat(sysfsFile, &info) == 0 && static_cast<size_t>(info.st_size) != sysfs.size()) {
    cases.push_back({"e of a sysfs file", std::string("\"$K\" e ") + sysfsFile + " out && \"$K\" d out back", 0, "",
                     {{"back", sysfs}}});
    cases.push_back({"-f86 of a sysfs file",
                     std::string("\"$K\" e ") + sysfsFile + " out -f86 && \"$K\" d out back -f86", 0, "",
                     {{"back", sysfs}}});
  }
  RunCases(cases);
}

TEST_F(SilentLoss, StandardOutputAppendedToTheInputIsRefused) {
  RunCases({
      {"e plain -so >> plain", "\"$K\" e plain -so >> plain", 1, kSameFile, {}},
      {"e -si -so < plain >> plain", "\"$K\" e -si -so < plain >> plain", 1, kSameFile, {}},
      {"d packed -so >> packed", "\"$K\" d packed -so >> packed", 1, kSameFile, {}},
  });
}

TEST_F(SilentLoss, RefusedCommandLeavesAnExistingOutputAlone) {
  const auto Refused = korvane_test::IncorrectCommandReport;
  const std::vector<CExpectedFile> kept = {{"out", "precious\n"}};
  RunCases({
      {"fast bytes out of range", "echo precious > out && echo data | \"$K\" e -sifb300 out", 1,
       Refused("-fb300: out of range (fast bytes, 5 to 273)"), kept},
      {"unknown match finder", "echo precious > out && echo data | \"$K\" e -simfBT9 out", 1,
       Refused("-mfBT9: unknown match finder"), kept},
      {"-f86 with -si", "echo precious > out && \"$K\" e -sif86 out < plain", 1,
       "\nError: Can not use stdin in this mode\n", kept},
      {"a name too many after -si", "echo precious > out && \"$K\" e plain -sif86 out", 1,
       Refused("out: one file name too many"), kept},
      // eat reads the argument after it as its input's name.
      {"eat with -si", "echo precious > out && \"$K\" eat -si out < plain", 1,
       "\nError: can not open input file -si\nkorvane: -si: No such file or directory\n", kept},
      {"eat with -si after the input", "echo precious > out && \"$K\" eat plain -si < plain", 1,
       kNoKnownLength, kept},
      {"bad preset", "echo precious > out && \"$K\" e plain out -9", 1,
       Refused("-9: not a preset; presets are -0 to -5"), kept},
  });
}

TEST_F(SilentLoss, TransformedStreamDecompressesIntoAnyOutput) {
  RunCases({
      {"to the standard output", "\"$K\" d transformed -so > out", 0, "", {{"out", code_}}},
      {"to /dev/null", "\"$K\" d transformed /dev/null", 0, "", {}},
      {"to /dev/stdout", "\"$K\" d transformed /dev/stdout > out", 0, "", {{"out", code_}}},
      {"to /dev/stdout on a pipe", "\"$K\" d transformed /dev/stdout | cat > out", 0, "", {{"out", code_}}},
      {"to a FIFO", "mkfifo fifo && { cat fifo > out & } && \"$K\" d transformed fifo && wait", 0, "",
       {{"out", code_}}},
      {"through a symbolic link", "echo x > target && ln -s target link && \"$K\" d transformed link && test -L link",
       0, "", {{"target", code_}}},
      // Replaced under this name; the other name keeps the file it had.
      {"into a file with another hard link", "echo x > out && ln out other && \"$K\" d transformed out", 0, "",
       {{"out", code_}, {"other", "x\n"}}},
      {"into a file of mode 600", "echo x > out && chmod 600 out && \"$K\" d transformed out && "
       "test \"$(stat -c %a out)\" = 600", 0, "", {{"out", code_}}},
  });
}

TEST_F(SilentLoss, FileSizeLimitEndsWithAMessage) {
  const auto tooLarge = [](const std::string& name) { return "korvane: " + name + ": File too large\n"; };
  ASSERT_TRUE(dir_.Write("random", MakeRandomData(1 << 20, 92)));
  RunCases({
      {"e", "ulimit -f 64 && \"$K\" e random out", 1, "\nEncoder error = 1B\n" + tooLarge("out"), {}},
      {"eat", "ulimit -f 64 && \"$K\" eat random out", 1, "\nEncoder error = 1B\n" + tooLarge("out"), {}},
      {"e -so", "ulimit -f 64 && \"$K\" e random -so > out", 1, "\nEncoder error = 1B\n" + tooLarge("(stdout)"),
       {}},
      {"e -si", "ulimit -f 64 && \"$K\" e -si out < random", 1, "\nEncoder error = 1B\n" + tooLarge("out"), {}},
      {"d", "\"$K\" e random big && ulimit -f 64 && \"$K\" d big out", 1, "Decoder error\n" + tooLarge("out"),
       {}},
  });
  Shell("rm -f random big");
}

// A stored length, forged or damaged, that the data end before with an end marker.
TEST_F(SilentLoss, EndMarkerBeforeTheStoredLengthIsADataError) {
  ASSERT_EQ(Shell("\"$K\" e plain -soeos > eos").exitStatus, 0);
  std::string longer = dir_.Read("eos");
  std::string flipped = longer;
  const uint64_t claimed = plain_.size() + 100;
  for (size_t i = 0; i < 8; ++i) longer[5 + i] = static_cast<char>(((claimed >> (8 * i)) & 0xFF) ^ kHeaderMask);
  flipped[5 + 7] = static_cast<char>(flipped[5 + 7] ^ 0x40);  // bit 62 of the all-ones length
  ASSERT_TRUE(dir_.Write("longer", longer));
  ASSERT_TRUE(dir_.Write("flipped", flipped));
  RunCases({
      // Written directly, the standard output keeps what was decoded before the failure.
      {"a known length past the marker", "\"$K\" d longer -so > back", 1, "Decoder error\n", {{"back", plain_}}},
      {"a flipped bit in the unknown length", "\"$K\" d flipped -so > back", 1, "Decoder error\n",
       {{"back", plain_}}},
      {"a known length past the marker into a file", "\"$K\" d longer back; s=$?; test ! -e back && exit $s", 1,
       "Decoder error\n", {}},
      {"the marker exactly at the length", "\"$K\" d eos back", 0, "", {{"back", plain_}}},
  });
  Shell("rm -f eos longer flipped");
}

}  // namespace
}  // namespace korvane_test

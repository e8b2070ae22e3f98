// Output names that are the process's own descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N and links to them) are written through the
// descriptor at its current offset, as -so would write: what the shell wrote
// before and after stays around the stream, an appended log keeps its lines, a
// file that was deleted while open gets the bytes and no new name appears. A
// regular file there is padded as a named output is, a pipe is not. A terminal
// gets no compressed data, however it is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

const std::string kNotToATerminal = "\nError: compressed data is not written to a terminal\n";
const std::string kNoKnownLength = "\nError: a transformed stream needs a known length\n";
const std::string kStandardOutputClosed = "\nError: the standard output stream is closed\n";

class OwnDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stream that the padding changes, so the tests see which rule applied.
    for (size_t size = 30000; stream_.size() % 4 == 0; ++size) {
      ASSERT_LT(size, 30040u) << "no input gave an unaligned stream";
      plain_ = MakeTextData(size, 83);
      ASSERT_TRUE(dir_.Write("plain", plain_));
      const CProcessResult stream = dir_.Run({"e", "plain", "-so"});
      ASSERT_EQ(stream.exitStatus, 0);
      stream_ = stream.standardOutput;
    }
    ASSERT_EQ(dir_.Run({"e", "plain", "packed"}).exitStatus, 0);
    packed_ = dir_.Read("packed");
    ASSERT_EQ(dir_.Run({"eat", "plain", "transformed"}).exitStatus, 0);
    transformed_ = dir_.Read("transformed");
  }

  CProcessResult Shell(const std::string& script) const {
    CProcessOptions options;
    options.workingDirectory = dir_.Path();
    options.environment = {std::string("K=") + KORVANE_BINARY};
    return RunProcess({"/bin/bash", "-c", script}, options);
  }

  CScratchDirectory dir_;
  std::string plain_;
  std::string packed_;  // e's padded file
  std::string stream_;  // the same stream unpadded, as -so writes it
  std::string transformed_;  // eat's file
};

TEST_F(OwnDescriptors, WrittenThroughTheDescriptorWhereItStands) {
  struct CDescriptorCase {
    const char* what;
    std::string script;
    std::string expected;  // what "out" holds afterwards
  };
  const std::vector<CDescriptorCase> cases = {
      {"between the shell's own writes", "{ printf 'HEADER\\n'; \"$K\" e plain /dev/stdout; printf 'TRAILER\\n'; } > out",
       "HEADER\n" + packed_ + "TRAILER\n"},
      {"appended to a log", "echo line1 > out && \"$K\" e plain /dev/stdout >> out", "line1\n" + packed_},
      {"/dev/fd/3 after the shell's byte",
       "exec 3>out && printf A >&3 && \"$K\" d packed /dev/fd/3 && printf Z >&3", "A" + plain_ + "Z"},
      {"/proc/self/fd/3", "\"$K\" e plain /proc/self/fd/3 3>out", packed_},
      {"a link to /dev/stdout", "ln -s /dev/stdout link && \"$K\" e plain link > out && test -L link", packed_},
      {"/dev/stdout on a pipe, unpadded", "set -o pipefail; \"$K\" e plain /dev/stdout | cat > out", stream_},
      {"a file deleted while open", "exec 3>gone && rm gone && \"$K\" e plain /proc/self/fd/3 && cat /dev/fd/3 > out",
       packed_},
      {"eat of a pipe, its length patched where the stream began",
       "{ printf HEAD; cat plain | \"$K\" eat /dev/stdin /dev/stdout; } > out", "HEAD" + transformed_},
  };
  for (const CDescriptorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CProcessResult result = Shell(c.script);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(dir_.Read("out") == c.expected) << dir_.Read("out").size() << " bytes";
    std::vector<std::string> names = dir_.Names();
    EXPECT_EQ(PartialOutputFiles(dir_.Path()), std::vector<std::string>{});
    for (const std::string& name : names) EXPECT_EQ(name.find("deleted"), std::string::npos) << name;
    Shell("rm -f out link gone");
  }
}

// What the descriptor cannot take is refused before a byte is written, with the
// messages -so gets.
TEST_F(OwnDescriptors, RefusedWhereTheDescriptorCannotServe) {
  struct CRefusalCase {
    const char* what;
    std::string script;
    std::string message;
  };
  const CRefusalCase cases[] = {
      {"eat of a pipe to /dev/stdout on a pipe", "set -o pipefail; cat plain | \"$K\" eat /dev/stdin /dev/stdout | cat > out",
       kNoKnownLength},
      {"a descriptor open for reading only", "\"$K\" d packed /dev/fd/3 3<plain > out",
       "\nError: can not open output file /dev/fd/3\nkorvane: /dev/fd/3: Bad file descriptor\n"},
      {"the input's own descriptor", "\"$K\" e plain /dev/stdout >> plain",
       "\nError: input and output are the same file\n"},
      // The caller closed the standard output, or opened it for reading only.
      {"-so closed", "\"$K\" e plain -so >&-", kStandardOutputClosed},
      {"d to -so closed", "\"$K\" d packed -so >&-", kStandardOutputClosed},
      {"-si to -so closed", "\"$K\" e -si -so < plain >&-", kStandardOutputClosed},
      {"-so and the standard input closed", "\"$K\" e plain -so >&- <&-", kStandardOutputClosed},
      {"-so for reading only", "\"$K\" e plain -so 1</dev/null", kStandardOutputClosed},
      {"-so reading the input", "\"$K\" e plain -so 1<plain", "\nError: input and output are the same file\n"},
      {"/dev/stdout closed", "\"$K\" e plain /dev/stdout >&-",
       "\nError: can not open output file /dev/stdout\nkorvane: /dev/stdout: Bad file descriptor\n"},
  };
  for (const CRefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CProcessResult result = Shell(c.script);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, c.message);
    EXPECT_EQ(dir_.Read("out"), "");
    EXPECT_TRUE(dir_.Read("plain") == plain_);
    Shell("rm -f out");
  }
}

// A run that does not write the standard output stream does not need it open.
TEST_F(OwnDescriptors, AClosedStandardOutputIsNoMatterForANamedOutput) {
  const CProcessResult named = Shell("\"$K\" e plain out >&-");
  EXPECT_EQ(named.exitStatus, 0) << named.standardError;
  EXPECT_TRUE(dir_.Read("out") == packed_);
}

// A pseudo-terminal stands for the user's terminal: compressed data go to it
// neither by its name, nor as /dev/stdout, nor through a link.
TEST_F(OwnDescriptors, ATerminalGetsNoCompressedData) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string name = ptsname(terminal);
  ASSERT_EQ(symlink(name.c_str(), dir_.PathOf("tty").c_str()), 0);
  const std::vector<std::string> scripts = {
      "exec \"$K\" e plain " + name,
      "exec \"$K\" eat plain tty",
      "exec \"$K\" e plain /dev/stdout > " + name,
      "exec \"$K\" e plain /proc/self/fd/4 4> " + name,
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    ExpectFailure(Shell(script), kNotToATerminal);
    ASSERT_EQ(fcntl(terminal, F_SETFL, O_NONBLOCK), 0);
    char byte;
    EXPECT_EQ(read(terminal, &byte, 1), -1) << "the terminal got bytes";
  }
  close(terminal);
}

}  // namespace
}  // namespace korvane_test

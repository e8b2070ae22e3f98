// Memory: what the program needs must follow what the input justifies, and when
// memory runs out (an address-space or a data limit on the child, as `ulimit -v`
// and `ulimit -d` set them) the run ends with status 1 and a message, never by a
// signal. Forged headers that
// claim a 4 GiB dictionary and a huge length, and a container that claims 4 GiB
// of output, must fail quickly without touching gigabytes; their peak resident
// size is measured with /usr/bin/time, which works under the address sanitizer
// as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

constexpr char kTimeProgram[] = "/usr/bin/time";
// Far below the 4 GiB the forged inputs claim, far above what their data need
// (the address sanitizer's own memory included).
constexpr long kPeakLimitKiB = 256 * 1024;

std::string Masked(const std::vector<uint8_t>& plainHeaderBytes) {
  std::string bytes;
  for (uint8_t b : plainHeaderBytes) bytes.push_back(static_cast<char>(b ^ kHeaderMask));
  return bytes;
}

// The thirteen header bytes: the given property byte, a dictionary of 4 GiB - 1
// and the given length.
std::string ForgedHeader(uint8_t propertyByte, uint64_t length) {
  std::vector<uint8_t> plain = {propertyByte, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 8; ++i) plain.push_back(static_cast<uint8_t>(length >> (8 * i)));
  return Masked(plain);
}

// The container with its stored size replaced (bytes 6 to 13, little-endian).
std::string WithStoredSize(std::string container, uint64_t size) {
  for (int i = 0; i < 8; ++i) container[6 + i] = static_cast<char>(size >> (8 * i));
  return container;
}

struct CForgedCase {
  const char* what;
  std::string input;
  std::vector<std::string> arguments;  // decoding "forged"
  std::string message;
  // Bytes the program may reserve without using them: the -f86 decoder allocates
  // the stored size at once. Only the address sanitizer touches memory for them,
  // one shadow byte for every eight.
  uint64_t reservedBytes = 0;
};

TEST(FaultMemory, ForgedSizesFailQuicklyWithoutTouchingGigabytes) {
  if (access(kTimeProgram, X_OK) != 0) GTEST_SKIP() << kTimeProgram << " is missing";
  CFaultFiles files(1 << 20);
  ASSERT_TRUE(files.Ready());
  const std::string packedData = files.Original("packed").substr(kHeaderSize);
  const std::string container = files.Original("container");
  const uint8_t properties = static_cast<uint8_t>(PropertyByte(files.Original("packed")));
  constexpr uint64_t kHuge = uint64_t{1} << 62;
  const CForgedCase cases[] = {
      {"header alone", ForgedHeader(properties, kHuge), {"d", "forged", "out"}, "Decoder error\n"},
      {"header and five zero bytes", ForgedHeader(properties, kHuge) + std::string(5, '\0'),
       {"d", "forged", "out"}, "Decoder error\n"},
      {"header over 1 MiB of real data", ForgedHeader(properties, kHuge) + packedData, {"d", "forged", "out"},
       "Decoder error\n"},
      {"transformed length of 2^63 - 1", ForgedHeader(properties, (uint64_t{1} << 63) + 1) + packedData,
       {"d", "forged", "out"}, "Decoder error\n"},
      {"container claiming 4 GiB - 1", WithStoredSize(container, 0xFFFFFFFFu), {"d", "forged", "-sof86"},
       "\nError: Decoder error\n", 0xFFFFFFFFu},
      {"container claiming 4 GiB", WithStoredSize(container, uint64_t{1} << 32), {"d", "forged", "-sof86"},
       "\nError: data error\n"},
  };
  for (const CForgedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CScratchDirectory& dir = files.Dir();
    ASSERT_TRUE(dir.Write("forged", c.input));
    std::vector<std::string> command{kTimeProgram, "-f", "%M", "-o", dir.PathOf("peak"), KORVANE_BINARY};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    const CProcessResult result = RunProcess(command, options);
    ExpectFailure(result, c.message);
    // time writes "Command exited with non-zero status 1" before the figure.
    const std::string report = dir.Read("peak");
    const size_t lineStart = report.find_last_of('\n', report.size() >= 2 ? report.size() - 2 : 0);
    const long peakKiB = std::atol(report.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
    EXPECT_GT(peakKiB, 0);
    const long shadowKiB = KORVANE_TEST_SANITIZED ? static_cast<long>(c.reservedBytes / 8 / 1024) : 0;
    EXPECT_LT(peakKiB, kPeakLimitKiB + shadowKiB);
    EXPECT_EQ(dir.Read("forged"), c.input);
    files.ExpectInputsIntactAndNoPartialFiles();
  }
}

struct CMemoryCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string standardInput;
  rlim_t limit;
  std::string message;  // the whole standard error, or its end when endsWith
  bool endsWith;
};

TEST(FaultMemory, RunningOutOfMemoryEndsWithAMessage) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "memory limits do not work under a sanitizer";
  CFaultFiles files(1 << 20);
  ASSERT_TRUE(files.Ready());
  const CScratchDirectory& dir = files.Dir();
  // Sparse files: large to the program, free to the disk.
  ASSERT_TRUE(dir.Write("large", ""));
  ASSERT_EQ(truncate(dir.PathOf("large").c_str(), 1ll << 30), 0);
  ASSERT_TRUE(dir.Write("zeros", ""));
  ASSERT_EQ(truncate(dir.PathOf("zeros").c_str(), 200ll << 20), 0);
  // 200 MiB of zeros with a 256 MiB dictionary: a few KiB that do need a large window.
  const CProcessResult made = RunAfterShellSetup(dir, "exec >wide;", {"e", "zeros", "-sod28"});
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  const std::string claim = WithStoredSize(files.Original("container"), 0xFFFFFFFFu);
  ASSERT_TRUE(dir.Write("claim", claim));

  const CMemoryCase cases[] = {
      {"stream encoder, 256 MiB dictionary, standard input", {"e", "-sid28", "out"}, files.Plain(), 64u << 20,
       "\nError: Can not allocate memory\n", false},
      {"stream encoder, 256 MiB dictionary, into a pipe", {"e", "-sid28", "-so"}, files.Plain(), 64u << 20,
       "\nError: Can not allocate memory\n", false},
      {"-f86 input buffer of 1 GiB", {"e", "large", "-sof86"}, "", 256u << 20, "\nError: Can not allocate memory\n",
       false},
      {"-f86 output buffer for a claim of 4 GiB", {"d", "claim", "-sof86"}, "", 256u << 20,
       "\nError: Can not allocate memory\n", false},
      {"-f86 encoder, 32 MiB dictionary", {"e", "plain", "-sof86d25"}, "", 64u << 20,
       "\nError: Can not allocate memory\n", false},
      {"decoder window of 200 MiB", {"d", "wide", "out"}, "", 64u << 20, "Decoder error\n", false},
      {"benchmark buffers", {"b", "1", "-d27"}, "", 128u << 20, "\nError\n", true},
  };
  for (const CMemoryLimitKind& kind : kMemoryLimitKinds) {
    for (const CMemoryCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + kind.name);
      CProcessOptions options;
      options.standardInput = c.standardInput;
      options.*kind.option = c.limit;
      const CProcessResult result = dir.Run(c.arguments, options);
      EXPECT_FALSE(result.timedOut);
      EXPECT_TRUE(result.exited) << "ended by signal " << result.signalNumber;
      EXPECT_EQ(result.exitStatus, 1);
      // The standard output is a pipe: the buffers fail before a byte is written to it.
      EXPECT_EQ(result.standardOutput.size(), 0u);
      if (c.endsWith) {
        const std::string& text = result.standardError;
        EXPECT_TRUE(text.size() >= c.message.size() &&
                    text.compare(text.size() - c.message.size(), std::string::npos, c.message) == 0)
            << text;
      } else {
        EXPECT_EQ(result.standardError, c.message);
      }
      files.ExpectInputsIntactAndNoPartialFiles();
      EXPECT_EQ(dir.Read("claim"), claim);
    }
  }
}

}  // namespace
}  // namespace korvane_test

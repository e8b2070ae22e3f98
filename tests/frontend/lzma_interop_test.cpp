// The compressed format is the classic .lzma layout with a masked header: files
// of ours decompress with xz once unmasked, and .lzma files of xz and of the
// XZ Utils test suite decompress with d once masked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "scratch_directory.h"
#include "test_data.h"

namespace korvane_test {
namespace {

const char kXz[] = "/usr/bin/xz";

TEST(LzmaInterop, OurFilesDecompressWithXzOnceUnmasked) {
  ASSERT_TRUE(PathExists(kXz));
  const std::string inputs[] = {"", "x", MakeTextData(300000, 21), MakeRandomData(50000, 22)};
  for (const std::string& data : inputs) {
    for (const char* preset : {"-0", "-2", "-5"}) {
      CScratchDirectory dir;
      ASSERT_TRUE(dir.Write("in", data));
      ASSERT_EQ(dir.Run({"e", "in", "packed", preset}).exitStatus, 0);
      CProcessOptions options;
      options.standardInput = ToggleHeaderMask(dir.Read("packed"));
      const CProcessResult xz = RunProcess({kXz, "--format=lzma", "--decompress", "--single-stream", "-c"}, options);
      EXPECT_EQ(xz.exitStatus, 0) << xz.standardError;
      EXPECT_TRUE(xz.standardOutput == data) << data.size() << " " << preset;
    }
  }
}

TEST(LzmaInterop, XzFilesWithEndMarkerDecompressOnceMasked) {
  ASSERT_TRUE(PathExists(kXz));
  const std::string inputs[] = {"", "x", MakeTextData(300000, 23), MakeRandomData(50000, 24)};
  for (const std::string& data : inputs) {
    CProcessOptions options;
    options.standardInput = data;
    const CProcessResult xz = RunProcess({kXz, "--format=lzma", "-c"}, options);
    ASSERT_EQ(xz.exitStatus, 0) << xz.standardError;
    ASSERT_EQ(StoredLength(ToggleHeaderMask(xz.standardOutput)), ~uint64_t{0}) << "xz wrote a known length";
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("packed", ToggleHeaderMask(xz.standardOutput)));
    const CProcessResult result = dir.Run({"d", "packed", "back"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(dir.Read("back") == data) << data.size();
  }
}

struct XzTestFileCase {
  const char* file;
  int status;
  std::string standardError;
  std::string output;  // for status 1: the part decoded before the failure, a prefix of the text
};

// The files in tests/data/lzma-classic; its README.md says what they are and what
// each must give, as this table does.
TEST(LzmaInterop, XzTestFilesGiveWhatTheirReadmeStates) {
  const std::string hello = "Hello\nWorld!\n";
  const XzTestFileCase cases[] = {
      {"good-unknown_size-with_eopm.lzma", 0, "", hello},
      {"good-known_size-without_eopm.lzma", 0, "", hello},
      {"good-known_size-with_eopm.lzma", 0, "", hello},
      {"bad-unknown_size-without_eopm.lzma", 1, "Decoder error\n", ""},
      // The marker comes before the stored size: damage, though all it held is written.
      {"bad-too_big_size-with_eopm.lzma", 1, "Decoder error\n", hello},
      {"bad-too_small_size-without_eopm-1.lzma", 0, "", hello.substr(0, 12)},
      {"bad-too_small_size-without_eopm-2.lzma", 0, "", hello.substr(0, 3)},
      // Its data differs from the others after six bytes (xz decodes the same nine bytes).
      {"bad-too_small_size-without_eopm-3.lzma", 0, "", "Hello\nYel"},
  };
  for (const XzTestFileCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string original = ReadWholeFile(std::string(KORVANE_SOURCE_DIR) + "/tests/data/lzma-classic/" + c.file);
    ASSERT_GT(original.size(), kHeaderSize);
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("packed", ToggleHeaderMask(original)));
    // The standard output, written directly, shows what a failed run decoded.
    const CProcessResult result = dir.Run({"d", "packed", "-so"});
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.standardError, c.standardError);
    const std::string& back = result.standardOutput;
    if (c.status == 0) {
      EXPECT_EQ(back, c.output);
    } else {
      EXPECT_EQ(hello.compare(0, back.size(), back), 0) << "decoded part: " << back;
      EXPECT_EQ(back.compare(0, c.output.size(), c.output), 0) << "decoded part: " << back;
    }
    // Into a file, the run makes one only when it succeeds.
    EXPECT_EQ(dir.Run({"d", "packed", "back"}).exitStatus, c.status);
    EXPECT_EQ(dir.Read("back"), c.status == 0 ? c.output : "");
    EXPECT_EQ(dir.Names().size(), c.status == 0 ? 2u : 1u);
  }
}

}  // namespace
}  // namespace korvane_test

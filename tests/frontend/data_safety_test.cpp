// What keeps users' data safe, through the real executable: streams of unknown
// length decode whole; an output that is the input is refused; parallel runs
// never meet; a run makes no file but its output, and that only when it
// succeeds, and touches no file it finds; the alignment pads no file the
// driver did not write; and file names are bytes, whatever the locale.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "process_runner.h"
#include "scratch_directory.h"
#include "test_data.h"

namespace korvane_test {
namespace {

// All ones is the unknown length, not the mark of a transformed one-byte stream
// (the stream header's tests hold the rule); one run of the program shows it.
TEST(DataSafety, StreamOfUnknownLengthDecodesWhole) {
  const std::string data = MakeTextData(5000, 31);
  CScratchDirectory dir;
  CProcessOptions options;
  options.standardInput = data;
  ASSERT_EQ(dir.Run({"e", "-si", "packed"}, options).exitStatus, 0);
  ASSERT_EQ(StoredLength(dir.Read("packed")), ~uint64_t{0});
  const CProcessResult result = dir.Run({"d", "packed", "back"});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(dir.Read("back"), data);
}

// The rule and its cases are in the driver's tests
// (CommandDriverTest.OutputThatIsTheInputIsRefusedUntouched); here one run of the
// program shows it through the front end, with eat in another case and the
// output reached through a link.
TEST(DataSafety, OutputNamingTheInputIsRefused) {
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("f", MakeTextData(4000, 32)));
  ASSERT_EQ(symlink("f", dir.PathOf("sym").c_str()), 0);
  const std::vector<std::string> before = dir.Names();
  const CProcessResult result = dir.Run({"EAT", "sym", "./f"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, "\nError: input and output are the same file\n");
  EXPECT_EQ(dir.Read("f"), MakeTextData(4000, 32));
  EXPECT_EQ(dir.Names(), before);
}

TEST(DataSafety, ConcurrentEatRunsInOneDirectoryKeepTheirOwnData) {
  CScratchDirectory dir;
  const std::string code = ReadWholeFile(kSparcLibrary);
  ASSERT_FALSE(code.empty());
  const std::string inputs[] = {code + MakeTextData(4 << 20, 33), MakeRandomData(3 << 20, 34) + code};
  ASSERT_TRUE(dir.Write("in0", inputs[0]));
  ASSERT_TRUE(dir.Write("in1", inputs[1]));
  for (int round = 0; round < 2; ++round) {
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    CChildProcess first({KORVANE_BINARY, "eat", "in0", "out0"}, options);
    CChildProcess second({KORVANE_BINARY, "eat", "in1", "out1"}, options);
    ASSERT_EQ(first.Finish().exitStatus, 0);
    ASSERT_EQ(second.Finish().exitStatus, 0);
    for (int i = 0; i < 2; ++i) {
      const std::string index = std::to_string(i);
      ASSERT_EQ(dir.Run({"d", "out" + index, "back" + index}).exitStatus, 0);
      EXPECT_TRUE(dir.Read("back" + index) == inputs[i]) << "round " << round << " run " << i;
    }
    EXPECT_EQ(PartialOutputFiles(dir.Path()), std::vector<std::string>{});
  }
}

// The new file is made in the output's own directory, so it takes the output's
// name by a rename even on another file system (/dev/shm) than the working
// directory and the input; a file that looks like one a killed run left beside
// the output is not touched.
TEST(DataSafety, TransformedStreamDecompressesIntoAnotherDirectoryDespiteStaleFiles) {
  CScratchDirectory work;
  CScratchDirectory elsewhere;
  const std::string data = ReadWholeFile(kSparcLibrary).substr(0, 300000);
  ASSERT_TRUE(work.Write("in", data));
  ASSERT_EQ(work.Run({"eat", "in", "packed"}).exitStatus, 0);
  std::vector<std::string> outputDirectories = {elsewhere.Path()};
  struct stat info;
  std::unique_ptr<CScratchDirectory> onOtherFileSystem;
  if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) {
    onOtherFileSystem = std::make_unique<CScratchDirectory>("/dev/shm");
    outputDirectories.push_back(onOtherFileSystem->Path());
  }
  for (const std::string& directory : outputDirectories) {
    SCOPED_TRACE(directory);
    for (const std::string& place : {work.Path(), directory}) {
      ASSERT_TRUE(WriteWholeFile(place + "/.back.korvane-partial-000000", "stale"));
    }
    const CProcessResult result = work.Run({"d", "packed", directory + "/back"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(ReadWholeFile(directory + "/back") == data);
    for (const std::string& place : {work.Path(), directory}) {
      EXPECT_EQ(PartialOutputFiles(place), std::vector<std::string>{".back.korvane-partial-000000"});
      EXPECT_EQ(ReadWholeFile(place + "/.back.korvane-partial-000000"), "stale");
    }
  }
}

TEST(DataSafety, RunMakesNoFileButItsOutput) {
  struct RunCase {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    const char* made;  // the one new name the run leaves, if any
  };
  const RunCase cases[] = {
      {"eat", {"eat", "in", "out"}, 0, "out"},
      {"eat to stdout", {"eat", "in", "-so"}, 0, nullptr},
      {"d of eat", {"d", "packed", "back"}, 0, "back"},
      {"eat, output cannot be created", {"eat", "in", "dir"}, 1, nullptr},
      {"eat, incorrect command", {"eat", "in", "out", "-6"}, 1, nullptr},
      {"eat, driver rejects settings", {"eat", "in", "-lc9"}, 1, nullptr},
      {"eat of stdin, which has no length", {"eat", "in", "-si"}, 1, nullptr},
      {"d of eat to stdout", {"d", "packed", "-so"}, 0, nullptr},
      {"d of a damaged eat stream", {"d", "damaged", "back"}, 1, nullptr},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    CScratchDirectory dir;
    const std::string data = MakeTextData(200000, 35);
    ASSERT_TRUE(dir.Write("in", data));
    ASSERT_EQ(mkdir(dir.PathOf("dir").c_str(), 0755), 0);
    ASSERT_EQ(dir.Run({"eat", "in", "packed"}).exitStatus, 0);
    const std::string packed = dir.Read("packed");
    ASSERT_TRUE(dir.Write("damaged", packed.substr(0, packed.size() / 2)));
    const CProcessResult result = dir.Run(c.arguments);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
    std::vector<std::string> names = {"damaged", "dir", "in", "packed"};
    if (c.made != nullptr) names.push_back(c.made);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);
    EXPECT_TRUE(dir.Read("in") == data);
  }
}

TEST(DataSafety, AlignmentPadsOnlyTheFileTheDriverWrote) {
  const std::string data = MakeTextData(1001, 37);
  struct AlignCase {
    std::vector<std::string> arguments;
  };
  const AlignCase cases[] = {{{"e", "in", "-so"}}, {{"eat", "in", "-so"}}, {{"e", "-so", "in"}}, {{"e", "in", "-SO"}}};
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", data));
    const CProcessResult result = dir.Run(c.arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
    EXPECT_EQ(dir.Read("in"), data);
    CProcessOptions compressed;
    compressed.standardInput = result.standardOutput;
    const CProcessResult back = dir.Run({"d", "-si", "-so"}, compressed);
    EXPECT_EQ(back.exitStatus, 0) << back.standardError;
    EXPECT_EQ(back.standardOutput, data);
  }
}

// The bytes 0xFF 0xFE are no UTF-8; the program must still find such files.
TEST(DataSafety, FileNamesThatAreInvalidInTheLocaleWork) {
  const std::string data = MakeTextData(10000, 38);
  for (const char* locale : {"C.UTF-8", "C"}) {
    for (const char* command : {"e", "eat"}) {
      SCOPED_TRACE(std::string(locale) + " " + command);
      CScratchDirectory dir;
      const std::string input = "in\xff\xfe.bin";
      const std::string subdirectory = "d\xfe";
      const std::string packed = subdirectory + "/\xfe\xff packed \xc3";
      const std::string back = "back\x80";
      ASSERT_EQ(mkdir(dir.PathOf(subdirectory).c_str(), 0755), 0);
      ASSERT_TRUE(dir.Write(input, data));
      CProcessOptions options;
      options.environment = {std::string("LC_ALL=") + locale};
      const CProcessResult compressed = dir.Run({command, input, packed}, options);
      ASSERT_EQ(compressed.exitStatus, 0) << compressed.standardError;
      const CProcessResult decompressed = dir.Run({"d", packed, back}, options);
      ASSERT_EQ(decompressed.exitStatus, 0) << decompressed.standardError;
      EXPECT_EQ(dir.Read(back), data);
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{back, subdirectory, input}));
      EXPECT_EQ(ListDirectory(dir.PathOf(subdirectory)), std::vector<std::string>{packed.substr(subdirectory.size() + 1)});
    }
  }
}

}  // namespace
}  // namespace korvane_test

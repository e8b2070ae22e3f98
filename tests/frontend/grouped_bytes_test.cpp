// The grouped coding's bytes through the executable: every way of asking for a
// thread count (the switch, KORVANE_THREADS, one per processor, more threads than
// processors) gives the same stream, for a named input and for the same file as
// the standard input (whose stream differs from the named one only as the header
// of -si asks: no stored length, so an end marker); and the stream decodes to
// the input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "affinity_scope.h"
#include "fault_support.h"

namespace korvane_test {
namespace {

struct CThreadForm {
  const char* what;
  std::vector<std::string> switches;
  std::vector<std::string> environment;
  std::vector<int> processors;  // empty: the test's own
};

TEST(GroupedBytes, EveryThreadCountGivesTheSameStream) {
  CScratchDirectory dir;
  // Text, noise and a repeat from the start: at -d20, three groups and a few
  // matches reaching back across them.
  std::string data = MakeTextData(1200000, 61);
  data += MakeRandomData(300000, 62);
  data += data.substr(0, 800000);
  ASSERT_TRUE(dir.Write("in", data));
  const std::vector<int> allowed = AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  const std::vector<CThreadForm> forms = {
      {"-mt1", {"-mt1"}, {}, {}},
      {"-mt2", {"-mt2"}, {}, {}},
      {"-mt4", {"-mt4"}, {}, {}},
      {"-mt8", {"-mt8"}, {}, {}},
      {"-mt0", {"-mt0"}, {}, {}},
      {"KORVANE_THREADS=3", {}, {"KORVANE_THREADS=3"}, {}},
      {"-mt64 on one processor", {"-mt64"}, {}, {allowed.front()}},
      {"-mt0 on one processor", {"-mt0"}, {}, {allowed.front()}},
  };
  std::string named;
  std::string piped;
  for (const bool fromStandardInput : {false, true}) {
    std::string& first = fromStandardInput ? piped : named;
    for (const CThreadForm& form : forms) {
      SCOPED_TRACE(std::string(form.what) + (fromStandardInput ? " from -si" : " named"));
      std::vector<std::string> arguments = {"e", "-d20"};
      if (fromStandardInput) {
        arguments.push_back("-si");
      } else {
        arguments.push_back("in");
      }
      arguments.push_back("out");
      arguments.insert(arguments.end(), form.switches.begin(), form.switches.end());
      CProcessOptions options;
      options.environment = form.environment;
      options.processors = form.processors;
      ASSERT_TRUE(!dir.Exists("out") || unlink(dir.PathOf("out").c_str()) == 0);
      const CProcessResult result = RunAfterShellSetup(dir, fromStandardInput ? "exec <in;" : "", arguments, options);
      ASSERT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
      const std::string stream = dir.Read("out");
      if (first.empty()) {
        first = stream;
      } else {
        EXPECT_TRUE(stream == first);
      }
    }
  }
  // A named input with an end marker is the stream of the standard input.
  ASSERT_EQ(unlink(dir.PathOf("out").c_str()), 0);
  ASSERT_EQ(RunAfterShellSetup(dir, "", {"e", "-d20", "in", "out", "-mt2", "-eos"}).exitStatus, 0);
  EXPECT_TRUE(dir.Read("out") == piped);
  ASSERT_EQ(RunAfterShellSetup(dir, "", {"d", "out", "back"}).exitStatus, 0);
  EXPECT_TRUE(dir.Read("back") == data);
  // And it is not the one-stream coding's: the groups were used.
  ASSERT_EQ(RunAfterShellSetup(dir, "", {"e", "-d20", "in", "single"}).exitStatus, 0);
  EXPECT_FALSE(dir.Read("single") == named);
}

}  // namespace
}  // namespace korvane_test

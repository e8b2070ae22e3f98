// Inputs that cannot be read: a directory, and a file the user may not read.
// Every command reports the input by name with status 1 before it creates
// anything, and the input stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

std::vector<std::vector<std::string>> CommandsOn(const std::string& input) {
  return {{"e", input, "out"},      {"eat", input, "out"},    {"d", input, "out"},
          {"e", input, "-sof86"},   {"d", input, "-sof86"},   {"e", input, "-so"},
          {"eat", input, "-so"},    {"d", input, "-so"}};
}

std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += argument + " ";
  return text;
}

TEST(FaultInput, DirectoryAsInputIsReportedByName) {
  CFaultFiles files;
  ASSERT_TRUE(files.Ready());
  ASSERT_EQ(mkdir(files.Dir().PathOf("folder").c_str(), 0755), 0);
  const std::vector<std::string> before = files.Dir().Names();
  for (const std::vector<std::string>& arguments : CommandsOn("folder")) {
    SCOPED_TRACE(Joined(arguments));
    const CProcessResult result = files.Dir().Run(arguments);
    ExpectFailure(result, "\nError: can not open input file folder\n");
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(files.Dir().Names(), before);
    files.ExpectInputsIntactAndNoPartialFiles();
  }
}

// The tests run as root, who may read every file; the program is then run as
// the user nobody, through setpriv, in a directory everybody may write to.
TEST(FaultInput, InputWithoutReadPermissionIsReportedByName) {
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root and setpriv is missing";
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  CFaultFiles files;
  ASSERT_TRUE(files.Ready());
  const CScratchDirectory& dir = files.Dir();
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  ASSERT_TRUE(dir.Write("secret", files.Original("packed")));
  ASSERT_EQ(chmod(dir.PathOf("secret").c_str(), 0), 0);
  const std::vector<std::string> before = dir.Names();
  for (const std::vector<std::string>& arguments : CommandsOn("secret")) {
    SCOPED_TRACE(Joined(arguments));
    std::vector<std::string> command = prefix;
    command.push_back(KORVANE_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    const CProcessResult result = RunProcess(command, options);
    ExpectFailure(result, "\nError: can not open input file secret\n");
    EXPECT_EQ(dir.Names(), before);
    files.ExpectInputsIntactAndNoPartialFiles();
  }
  ASSERT_EQ(chmod(dir.PathOf("secret").c_str(), 0600), 0);
  EXPECT_EQ(dir.Read("secret"), files.Original("packed"));
}

}  // namespace
}  // namespace korvane_test

// Checks of the benchmark report's form: the header, rows of 51 columns with
// right-aligned figures, the dash line and the averages row. The figures
// themselves depend on the machine and are not checked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

const std::string kHeader = "\n       Compressing                Decompressing\n\n";
const std::string kDashLine = std::string(51, '-');

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the report ends inside a line";
  return lines;
}

// A right-aligned decimal figure: spaces, then at least one digit.
inline bool IsRightAlignedFigure(const std::string& field) {
  const size_t firstDigit = field.find_first_not_of(' ');
  return firstDigit != std::string::npos &&
         field.find_first_not_of("0123456789", firstDigit) == std::string::npos;
}

// Columns 1-6 speed, " KB/s", two spaces, 14-18 rating, " MIPS", five spaces,
// 29-34 speed, " KB/s", two spaces, 42-46 rating, " MIPS".
inline void ExpectRowForm(const std::string& row) {
  ASSERT_EQ(row.size(), 51u) << row;
  EXPECT_EQ(row.substr(6, 7), " KB/s  ") << row;
  EXPECT_EQ(row.substr(18, 10), " MIPS     ") << row;
  EXPECT_EQ(row.substr(34, 7), " KB/s  ") << row;
  EXPECT_EQ(row.substr(46, 5), " MIPS") << row;
  EXPECT_TRUE(IsRightAlignedFigure(row.substr(0, 6))) << row;
  EXPECT_TRUE(IsRightAlignedFigure(row.substr(13, 5))) << row;
  EXPECT_TRUE(IsRightAlignedFigure(row.substr(28, 6))) << row;
  EXPECT_TRUE(IsRightAlignedFigure(row.substr(41, 5))) << row;
}

// A finished run: header, one row per iteration, dash line, averages row.
inline void ExpectCompleteReport(const std::string& text, uint32_t iterations) {
  ASSERT_EQ(text.compare(0, kHeader.size(), kHeader), 0) << text;
  const std::vector<std::string> lines = SplitLines(text.substr(kHeader.size()));
  ASSERT_EQ(lines.size(), iterations + 2) << text;
  for (uint32_t i = 0; i < iterations; i++) ExpectRowForm(lines[i]);
  EXPECT_EQ(lines[iterations], kDashLine);

  const std::string& averages = lines[iterations + 1];
  const std::string ending = "    Average";
  ASSERT_GT(averages.size(), ending.size());
  EXPECT_EQ(averages.substr(averages.size() - ending.size()), ending);
  ExpectRowForm(averages.substr(0, averages.size() - ending.size()));
  if (iterations == 1) {
    EXPECT_EQ(averages, lines[0] + ending) << "the averages of one row are that row";
  }
}

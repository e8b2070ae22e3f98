// The general switch parser: sorts a list of wide arguments into occurrences of
// the switches a table describes (recorded per table row) and plain arguments
// (kept in order). A switch argument starts with '-' and may hold several
// switches; "--" ends switch parsing.
#pragma once

#include <cstdint>
#include <vector>

#include "cmdline/string_vector.h"

// What may follow a switch's name in the same argument.
enum class SwitchType : int32_t {
  Flag = 0,            // nothing
  FlagWithMinus = 1,   // an optional '-', recorded in hasMinus
  BoundedText = 2,     // minLength to maxLength characters, ending early at a '-'
  RestOfArgument = 3,  // all the rest of the argument, at least minLength characters
  OneOfChars = 4,      // optionally one character of charSet, recorded as its index
};

// One row of a switch table; rows are addressed by index. Names are non-empty.
struct CSwitchSpec {
  const wchar_t* name;      // without the leading '-'; matched ignoring case
  SwitchType type;
  bool multiple;            // may occur more than once in one parse
  int32_t minLength;        // BoundedText, RestOfArgument, OneOfChars
  int32_t maxLength;        // BoundedText
  const wchar_t* charSet;   // OneOfChars; may be null
};

// The outcome of one parse for one table row. hasMinus and charIndex are
// meaningful only for rows of type FlagWithMinus and OneOfChars that are present.
struct CSwitchState {
  bool present = false;
  bool hasMinus = false;
  CStringVector arguments;  // BoundedText, RestOfArgument: each occurrence's value
  int32_t charIndex = -1;
};

// Raised on the first bad switch; the message is one of the three texts below
// (static storage).
class CSwitchParseError {
 public:
  explicit CSwitchParseError(const char* message) : message_(message) {}
  const char* Message() const { return message_; }

 private:
  const char* message_;
};

constexpr const char* kNoSwitchMatches = "maxLen == kNoLen";
constexpr const char* kSwitchRepeated = "switch must be single";
constexpr const char* kSwitchValueTooShort = "switch is not full";

class CSwitchParser {
 public:
  explicit CSwitchParser(int numSwitches);

  // table holds numSwitches rows. Fills the states and plainArguments; raises
  // CSwitchParseError on the first bad switch (and CNewException when an
  // allocation fails). One parser serves one call.
  void ParseArguments(const CSwitchSpec* table, const CStringVector& arguments);

  const CSwitchState& operator[](int row) const;

  // The arguments that are not switches, in the order they came.
  CStringVector plainArguments;

 private:
  // Returns whether the argument held switches.
  bool ParseArgument(const CSwitchSpec* table, const CWideString& argument);
  int FindLongestMatch(const CSwitchSpec* table, const CWideString& argument, int pos) const;

  std::vector<CSwitchState> states_;  // one per table row
};

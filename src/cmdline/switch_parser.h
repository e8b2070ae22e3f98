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
  RestOfArgument = 3,  // all the rest of the argument, at least minLength characters
};

// One row of a switch table; rows are addressed by index. Names are non-empty.
struct CSwitchSpec {
  const wchar_t* name;  // without the leading '-'; matched ignoring case
  SwitchType type;
  bool multiple;        // may occur more than once in one parse
  int32_t minLength;    // RestOfArgument
};

// The outcome of one parse for one table row.
struct CSwitchState {
  bool present = false;
  CStringVector arguments;  // RestOfArgument: each occurrence's value
};

// Raised on the first bad switch, with what the driver needs to tell the user
// which argument it refused and why.
class CSwitchParseError {
 public:
  enum class EKind {
    kUnknown,      // no row's name matches at position
    kRepeated,     // a row that may occur once matched again
    kMissingValue  // fewer than minLength characters follow the name
  };

  CSwitchParseError(EKind kind, const CWideString& argument, int position, int row)
      : kind(kind), argument(argument), position(position), row(row) {}

  EKind kind;
  CWideString argument;  // the whole argument the bad switch is in
  int position;          // where in it the bad switch's name starts (or would)
  int row;               // the row that matched; -1 for kUnknown
};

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

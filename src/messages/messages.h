// Every text the program prints on the standard error stream, in one place: the
// driver, the in-memory mode, the usage line, the front end, the output
// alignment, the failure report and the progress line all take their texts
// from here. Scripts and the tests match these texts byte for byte,
// so none of them may change, not even the ones that look wrong. The
// benchmark's report table and its own failures are the benchmark's output,
// printed by it on its report stream; it takes only its refusal of the
// settings, kIncorrectCommand in kErrorFormat, from here.
#pragma once

// "InputFilen" is how the usage line has always read; it stays misspelt.
constexpr char kUsageLine[] = "\nUsage: KORVANE <e|d> [InputFilen] [OutputFile]\n";

// A fixed text of the failures below.
constexpr char kErrorFormat[] = "\nError: %s\n";
// A refused command line: the text, an empty line, then the usage line.
constexpr char kUsageFailureFormat[] = "\nError: %s\n\n";
// Any failure that carries no text of its own.
constexpr char kBareError[] = "\nError\n";
// The line after a failure that has a system reason: the file's name and the system's text.
constexpr char kFailureCauseFormat[] = "korvane: %s: %s\n";

constexpr char kIncorrectCommand[] = "Incorrect command";
// After a refused command line: which argument was refused and why, then where to look.
constexpr char kRefusalReasonFormat[] = "korvane: %s\n";
constexpr char kTryHelp[] = "Try 'korvane --help'.\n";
// The reasons; an argument (%s) is masked as a name is.
constexpr char kNotAPresetFormat[] = "%s: not a preset; presets are -0 to -5";
constexpr char kSecondPresetFormat[] = "%s: a second preset; give one of -0 to -5";
constexpr char kPresetTooEarlyFormat[] =
    "%s: not a switch; a preset (-0 to -5) comes after the command and two more arguments";
constexpr char kRoundsWithSignFormat[] = "%s: not a switch, nor a number of rounds: b 5 x runs five";
constexpr char kStopMarkerLastFormat[] = "%s: no name follows it; presets are -0 to -5";
constexpr char kHelpSwitchAloneFormat[] = "%s: alone is too short a command line; korvane --help prints the help";
constexpr char kNotACommandFormat[] = "%s: not a command; the commands are e, eat, d and b";
constexpr char kEatComesFirstFormat[] = "%s: the command eat comes first, before any switch";
constexpr char kMissingCommand[] = "missing command; the commands are e, eat, d and b";
constexpr char kMissingInputName[] = "missing input file name";
constexpr char kMissingOutputName[] = "missing output file name";
constexpr char kMissingNames[] = "missing input and output file names";
constexpr char kTooFewArguments[] = "too few arguments: the command and two more, names or switches";
constexpr char kBenchmarkTooFewArguments[] = "b takes two arguments, as in korvane b 5 x";
constexpr char kExtraNameFormat[] = "%s: one file name too many";
constexpr char kUnknownSwitchFormat[] = "%s: unknown switch";
constexpr char kUnknownJoinedSwitchFormat[] = "%s: unknown switch -%s";
constexpr char kDashWithoutSwitchFormat[] = "%s: no switch after the last -";
constexpr char kRepeatedSwitchFormat[] = "%s: -%s given twice";
constexpr char kPresetSetsFormat[] = "%s: lc and lp are set by the preset; give one of -0 to -5";
constexpr char kNeedsValueFormat[] = "%s: -%s needs a value";
constexpr char kNotANumberFormat[] = "-%s%s: not a number";
constexpr char kUnknownMatchFinderFormat[] = "-%s%s: unknown match finder";
constexpr char kOutOfRangeFormat[] = "-%s%s: out of range (%s)";
constexpr char kTransformInMemory[] = "-f86: not with eat: the container has no mark for the transform";

// These four are printed as they are, without a line break before or after.
constexpr char kWriteError[] = "Write error";
constexpr char kReadError[] = "Read error";
constexpr char kDecoderError[] = "Decoder error";
constexpr char kDecoderPropertiesError[] = "SetDecoderProperties error";

// The name is masked (see PrintableName) before it is put in.
constexpr char kCanNotOpenInputFormat[] = "\nError: can not open input file %s\n";
constexpr char kCanNotOpenOutputFormat[] = "\nError: can not open output file %s\n";

constexpr char kSameFile[] = "\nError: input and output are the same file\n";
constexpr char kStandardOutputClosed[] = "\nError: the standard output stream is closed\n";
constexpr char kNotToATerminal[] = "\nError: compressed data is not written to a terminal\n";
constexpr char kInputLengthNotAsReported[] =
    "\nError: the input does not hold the length it reports; read it with -si\n";
// The stream encoder's failure code in hexadecimal, the in-memory encoder's in decimal.
constexpr char kStreamEncoderErrorFormat[] = "\nEncoder error = %X\n";
constexpr char kInMemoryEncoderErrorFormat[] = "\nEncoder error = %d\n";
constexpr char kAlignmentFailed[] = "\nError: Unable to perform size alignment of output file\n";
// The thread count from the environment, masked as a name is.
constexpr char kThreadsVariableFormat[] = "\nError: KORVANE_THREADS=%s is not a number of threads\n";

// Texts printed as kErrorFormat.
constexpr char kCanNotAllocateMemory[] = "Can not allocate memory";
constexpr char kNoKnownLength[] = "a transformed stream needs a known length";
// A file that grew or shrank while it was read, so what was stored is not what it holds.
constexpr char kInputChanged[] = "the input changed while it was read";
// A decision of the encoder that the check before coding refused: a fault of
// this program, not of the input, caught before it could reach the stream.
constexpr char kDecisionNotInInput[] = "the encoder made a decision that does not match the input (an internal fault)";
// The in-memory mode needs a whole regular file.
constexpr char kInMemoryNeedsAFile[] = "Can not use stdin in this mode";
constexpr char kInMemoryTooBig[] = "File is too big";
constexpr char kInMemoryCanNotRead[] = "Can not read";
constexpr char kInMemoryReadSize[] = "Read size error";
constexpr char kInMemoryDataError[] = "data error";
constexpr char kInMemoryCanNotWrite[] = "Can not write";

// The progress line: it is redrawn in place after a carriage return and erases
// itself with the same control sequence.
constexpr char kEraseLine[] = "\r\033[K";
constexpr char kProgressFormat[] = "\r\033[K%5.1f %%  %8.2f MiB/s";
constexpr char kProgressWithRatioFormat[] = "\r\033[K%5.1f %%  %8.2f MiB/s  ratio %.3f";

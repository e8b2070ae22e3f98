// File names as they are shown in a message: a name is bytes chosen by whoever
// made the file, and a control character in it (a line break, an escape
// sequence) would let it rewrite the terminal or fake a line of output. Such
// characters are shown as '?'; every other character stays as it is.
#pragma once

#include "cmdline/wide_string.h"

// The name in the console's encoding with every control character (U+0000 to
// U+001F, U+007F to U+009F) and every undecodable byte 0x80 to 0x9F (a control
// character to a terminal with an 8-bit character set) replaced by '?'. Raises
// what ConvertToNarrow raises.
CNarrowString PrintableName(const CWideString& name);

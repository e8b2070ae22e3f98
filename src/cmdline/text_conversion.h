// Conversion of text between the process locale's multibyte encoding (its
// LC_CTYPE locale's, the one encoding of names on this platform) and wide
// characters. File names are byte strings: a byte that does not start a valid
// character of the locale's encoding becomes one wide character of the reserved
// range kEscapedByteFirst..kEscapedByteLast (which no decoded character can
// take, those being lone low surrogates) and turns back into the same byte, so
// narrow -> wide -> narrow gives back every byte string unchanged in every
// locale.
#pragma once


#include "cmdline/wide_string.h"

// Raised (as int) by ConvertToNarrow when a text cannot be converted.
constexpr int kToNarrowConversionError = 282229;

// Wide characters U+DC00 + b stand for the undecodable byte b.
constexpr wchar_t kEscapedByteFirst = 0xDC00;
constexpr wchar_t kEscapedByteLast = 0xDCFF;

// Takes the character encoding and the case rules (LC_CTYPE) from the
// environment. The process entry calls it once at start-up; until then the
// process runs in the "C" locale, where every byte above 0x7F is escaped.
void AdoptEnvironmentLocale();

// Decodes all bytes of text; undecodable bytes are escaped, never a failure.
CWideString ConvertToWide(const CNarrowString& text);

// Encodes all characters of text, escaped bytes back to the bytes they stand
// for. Raises kToNarrowConversionError for a character the locale's encoding
// cannot express (instead of substituting a replacement character, which would
// silently name a different file).
CNarrowString ConvertToNarrow(const CWideString& text);

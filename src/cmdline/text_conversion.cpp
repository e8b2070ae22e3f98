#include "cmdline/text_conversion.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

namespace {

bool IsEscapedByte(wchar_t c) { return c >= kEscapedByteFirst && c <= kEscapedByteLast; }

wchar_t EscapeByte(char byte) { return static_cast<wchar_t>(kEscapedByteFirst + static_cast<unsigned char>(byte)); }

// Decodes the character that starts at bytes[0] (at most available bytes) and
// returns how many bytes it takes, or 0 when these bytes must be escaped: not a
// complete valid character, a character in the escape range, or one whose
// encoding would not give back exactly these bytes (an encoding with several
// spellings of one character). Every character starts in the initial shift
// state, the same state ConvertToNarrow encodes it in.
size_t DecodeRoundTripCharacter(const char* bytes, size_t available, wchar_t* decoded) {
  std::mbstate_t state{};
  size_t length = std::mbrtowc(decoded, bytes, available, &state);
  if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) return 0;
  if (length == 0) length = 1;  // the zero byte, a character of its own
  if (IsEscapedByte(*decoded)) return 0;

  char encoded[MB_LEN_MAX];
  std::mbstate_t encodeState{};
  size_t encodedLength = std::wcrtomb(encoded, *decoded, &encodeState);
  if (encodedLength != length || std::memcmp(encoded, bytes, length) != 0) return 0;
  return length;
}

}  // namespace

void AdoptEnvironmentLocale() { std::setlocale(LC_CTYPE, ""); }

CWideString ConvertToWide(const CNarrowString& text) {
  CWideString result;
  if (text.IsEmpty()) return result;

  const char* bytes = text.CStr();
  const size_t count = static_cast<size_t>(text.Length());
  result.Reserve(text.Length());  // never more characters than bytes
  size_t pos = 0;
  while (pos < count) {
    wchar_t decoded;
    size_t length = DecodeRoundTripCharacter(bytes + pos, count - pos, &decoded);
    if (length == 0) {
      result.Append(EscapeByte(bytes[pos]));
      ++pos;
    } else {
      result.Append(decoded);
      pos += length;
    }
  }
  return result;
}

CNarrowString ConvertToNarrow(const CWideString& text) {
  CNarrowString result;
  if (text.IsEmpty()) return result;

  for (int i = 0; i < text.Length(); ++i) {
    const wchar_t c = text[i];
    if (IsEscapedByte(c)) {
      result.Append(static_cast<char>(c - kEscapedByteFirst));
      continue;
    }
    char encoded[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t length = std::wcrtomb(encoded, c, &state);
    if (length == static_cast<size_t>(-1)) throw kToNarrowConversionError;
    for (size_t k = 0; k < length; ++k) result.Append(encoded[k]);
  }
  return result;
}

/*
 * Masks the name while it is still wide and encodes it afterwards, so a byte inside a multibyte
 * character is not mistaken for a control character.
 */
#include "cmdline/printable_name.h"

#include "cmdline/text_conversion.h"

namespace {

constexpr wchar_t kMask = L'?';

bool IsControl(wchar_t c) {
  const uint32_t code = static_cast<uint32_t>(c);
  // Undecodable bytes 0x80 to 0x9F sit at U+DC80 to U+DC9F here, and ConvertToNarrow would emit
  // them raw.
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) ||
         (c >= kEscapedByteFirst + 0x80 && c <= kEscapedByteFirst + 0x9F);
}

}  // namespace

CNarrowString PrintableName(const CWideString& name) {
  CWideString masked;
  masked.Reserve(name.Length());
  for (int i = 0; i < name.Length(); i++) masked.Append(IsControl(name[i]) ? kMask : name[i]);
  return ConvertToNarrow(masked);
}

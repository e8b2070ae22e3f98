/*
 * Converts the arguments in order from index 1, so a count of 0 or 1 gives an empty list.
 */
#include "cmdline/argument_list.h"

#include "cmdline/text_conversion.h"

CStringVector BuildArgumentList(int count, const char* const* texts) {
  CStringVector list;
  for (int i = 1; i < count; ++i) list.Add(ConvertToWide(CNarrowString(texts[i])));
  return list;
}

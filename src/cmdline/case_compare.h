// Case-insensitive comparison of wide texts under the process locale's case
// rules (switch names, the command word, the match finder name).
#pragma once

#include <cstdint>

// Compares a and b character by character after folding each character's case:
// ASCII letters by the ASCII rules, all other characters by the locale's.
// Returns -1, 0 or +1; callers only rely on 0 meaning equal. Hyphens and
// apostrophes count like any other character.
int32_t CompareIgnoringCase(const wchar_t* a, const wchar_t* b);

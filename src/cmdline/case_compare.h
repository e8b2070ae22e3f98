// Case-insensitive comparison of wide texts under the process locale's case
// rules (switch names, the command word, the match finder name).
#pragma once

#include <cstdint>

// Compares a and b character by character after folding each character's case
// (towupper then towlower, so every spelling of a letter meets in one form).
// Returns -1, 0 or +1; callers only rely on 0 meaning equal. Hyphens and
// apostrophes count like any other character.
int32_t CompareIgnoringCase(const wchar_t* a, const wchar_t* b);

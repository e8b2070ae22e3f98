// The one ASCII case fold of this system: the command word, switch names and
// match-finder names are ASCII and compare by it in every locale, so a locale
// with its own rules for ASCII letters (Turkish 'I') changes none of them.
#pragma once

// A to Z become a to z; every other value stays as it is.
template <class Char>
constexpr Char LowerAsciiLetter(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

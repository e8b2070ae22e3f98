/*
 * Switches the process's LC_CTYPE in the constructor and restores it from a saved copy of the
 * name.
 */
#include "locale_scope.h"

#include <clocale>
#include <cstdlib>

CLocaleScope::CLocaleScope(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
#ifdef CMDLINE_TEST_LOCALE_DIR
  // Must precede the setlocale call below, which reads it to find locales.
  setenv("LOCPATH", CMDLINE_TEST_LOCALE_DIR, 1);
#endif
  active_ = std::setlocale(LC_CTYPE, name) != nullptr;
}

CLocaleScope::~CLocaleScope() { std::setlocale(LC_CTYPE, previous_.c_str()); }

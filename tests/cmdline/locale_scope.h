// Runs a test under a chosen LC_CTYPE locale and restores the previous one
// afterwards. Besides the system's locales, the names of the locales compiled
// into CMDLINE_TEST_LOCALE_DIR at build time can be used.
#pragma once

#include <string>

class CLocaleScope {
 public:
  explicit CLocaleScope(const char* name);
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

  // Whether the locale could be loaded; when not, the previous one stays.
  bool Active() const { return active_; }

 private:
  std::string previous_;
  bool active_;
};

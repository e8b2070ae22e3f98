#include "driver/same_file_check.h"

#include <cstdio>

bool RefuseSameFile(const CFileIdentity& input, const CFileIdentity& output) {
  if (!IsSameFile(input, output)) return false;
  std::fputs("\nError: input and output are the same file\n", stderr);
  return true;
}

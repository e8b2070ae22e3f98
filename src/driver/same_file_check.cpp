#include "driver/same_file_check.h"

#include <cstdio>

#include "streams/file_identity.h"

bool RefuseSameFile(const char* inputName, const char* outputName) {
  if (!IsSameFile(inputName, outputName)) return false;
  std::fprintf(stderr, "\nError: input and output are the same file\n");
  return true;
}

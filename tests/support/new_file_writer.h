// A CFileWriter on a new or emptied file, as the output's owner gives it one: the
// file opened for writing with mode 0666 less the umask, holes allowed.
#pragma once

#include <fcntl.h>

#include <string>

#include "streams/file_streams.h"

namespace korvane_test {

inline bool CreateForWriting(CFileWriter& writer, const std::string& name) {
  return writer.Adopt(open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), true);
}

}  // namespace korvane_test

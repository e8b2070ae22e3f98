// The per-run temporary file of the address-transform passes. Every run gets its
// own name, "korvane_" + six random characters + ".tmp", in the directory of the
// output file, so parallel runs never meet, the rename of the decompressed output
// never crosses file systems, and a file left behind by a killed run blocks
// nothing. The file is removed when its owner goes away, and by a SIGINT,
// SIGTERM or SIGHUP handler while it exists (the handler then re-raises the signal).
#pragma once

#include <string>

// Owns at most one temporary file at a time; the process has at most one owner
// with a file (the signal handler keeps one name).
class CTempFile {
 public:
  CTempFile() = default;
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;
  ~CTempFile();  // removes the file, ignoring the outcome

  // Creates a new empty file in directory, exclusively, with mode 0600.
  bool CreateIn(const std::string& directory);
  // Renames the existing file fileName to a new name in its own directory; the
  // rename never replaces an existing file.
  bool TakeOver(const char* fileName);
  // Deletes the file; returns whether that succeeded. Afterwards nothing is owned.
  bool Remove();

  bool Exists() const { return !name_.empty(); }
  const char* Name() const { return name_.c_str(); }

 private:
  std::string name_;
};

// The directory part of a file name: "." when the name has none, "/" for a
// name directly under the root.
std::string DirectoryOf(const std::string& fileName);

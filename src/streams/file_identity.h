// Tells whether two file names lead to the same file (through another path, a
// symbolic link or a hard link), so a command can refuse to overwrite its own input.
#pragma once

// True when both names exist and refer to the same file (same device and inode).
bool IsSameFile(const char* firstName, const char* secondName);

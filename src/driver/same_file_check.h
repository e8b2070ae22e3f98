// Refusal to run when the output names the same file as the input (also through
// another path or a link): creating the output would truncate the input before
// it is read.
#pragma once

// Prints "\nError: input and output are the same file\n" on stderr and returns
// true when outputName refers to the existing file inputName refers to.
bool RefuseSameFile(const char* inputName, const char* outputName);

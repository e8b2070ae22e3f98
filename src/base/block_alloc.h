// Raw buffer allocation for whole-file buffers and the coders' large blocks.
// Both pairs return null for size 0 and on failure and never raise.
#pragma once

#include <cstddef>

void* AllocBlock(size_t size);
void FreeBlock(void* block);

// Page-backed memory straight from the operating system, for the big coder buffers.
void* AllocPages(size_t size);
void FreePages(void* block);

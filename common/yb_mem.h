// Allocation and release through one checked allocator: every string and record that the
// library hands out is allocated here and released by the caller with yb_free.
#pragma once
#include <cstddef>

void* yb_malloc(size_t size);
char* yb_mem_copy(const char* text);
int yb_free(void* block);
void* yb_realloc(void* block, size_t size);

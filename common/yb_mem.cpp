/*
 * Wraps the C allocator so that a zero size or a null block is logged and refused instead of being
 * passed on.
 */
#include "yb_mem.h"

#include <cstdlib>
#include <cstring>

#include "yb_log.h"

void* yb_malloc(size_t size) {
    if (size == 0) {
        YB_LOG(1, "Mem: Try to allocate an empty block");
        return nullptr;
    }
    return malloc(size);
}

char* yb_mem_copy(const char* text) {
    if (!text) {
        YB_FAILLINE();
        return nullptr;
    }
    // One byte more for the terminating null, so an empty text asks for 1 byte and is not refused
    // by yb_malloc.
    size_t len = strlen(text) + 1;
    char* copy = static_cast<char*>(yb_malloc(len));
    if (!copy) {
        YB_LOG(1, "Failed to allocated some space");
        return nullptr;
    }
    memcpy(copy, text, len);
    return copy;
}

int yb_free(void* block) {
    if (!block) {
        YB_LOG(1, "Mem; try to free a null pointer");
        return 0;
    }
    free(block);
    return 1;
}

void* yb_realloc(void* block, size_t size) {
    if (size == 0) {
        // The block stays valid and owned by the caller.
        YB_LOG(3, "Mem: Try to reallocate an empty block");
        return nullptr;
    }
    // When realloc fails it returns null and the old block still has to be released by the caller.
    return realloc(block, size);
}

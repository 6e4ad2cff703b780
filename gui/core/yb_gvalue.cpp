/*
 * Copies and releases single values whose layout is known only from a type code. Copying first
 * splits off negative codes, then the fixed widths given by width(), then texts, lists and
 * elements with their own copy functions. Releasing walks a whole row and must match those
 * choices, because a list or an element needs more than yb_free.
 */
#include "yb_gvalue.h"

#include <cstdint>
#include <cstring>

#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

// Width in bytes of the fixed-size codes, 0 for the others.
size_t width(int type) {
    // The width belongs to the code, not to the C type of the host: YB_SIZE_T and YB_TIME_T take 4
    // bytes even where size_t has 8.
    switch (type) {
        case YB_UINT4:
        case YB_INT4:
        case YB_SIZE_T:
        case YB_TIME_T:
        case YB_DEV_T:
        case YB_OFF_T:
            return 4;
        case YB_UINT2:
        case YB_INT2:
        case YB_INO_T:
        case YB_MODE_T:
            return 2;
        case YB_UINT1:
        case YB_INT1:
        case YB_CHAR:
        case YB_UCHAR:
            return 1;
        case YB_UINT8:
        case YB_INT8:
            return 8;
        default:
            return 0;
    }
}

void* copy_bytes(const void* value, size_t n) {
    void* p = yb_malloc(n);
    if (p) memcpy(p, value, n);
    return p;
}

}  // namespace

void* yb_gvalue_copy(int type, const void* value, bool binaries) {
    if (!value) return nullptr;
    // Widened to 64 bits before the sign is turned, because the lowest int has no positive int
    // counterpart. A code of -16 copies 16 bytes.
    if (type < 0) return binaries ? copy_bytes(value, static_cast<size_t>(-static_cast<int64_t>(type))) : nullptr;
    if (size_t n = width(type)) return copy_bytes(value, n);
    switch (type) {
        case YB_PCHAR:
            return yb_mem_copy(static_cast<const char*>(value));
        case YB_LIST:
            return yb_list_copylist(static_cast<PLIST>(const_cast<void*>(value)));
        case YB_ELEM: {
            PELEM e = yb_list_newelem();
            if (e && !yb_list_copy_elem2elem(e, static_cast<PELEM>(const_cast<void*>(value)))) {
                // A half-filled element is given back, so the caller gets a whole copy or null.
                yb_list_free_elem(e);
                return nullptr;
            }
            return e;
        }
        default:
            return nullptr;
    }
}

bool yb_gvalue_release(int argc, void** values, const int* types, bool binaries) {
    for (int i = 0; i < argc; ++i) {
        // Without a type array the entries count as binary, and so are freed only when binaries is
        // set.
        int type = types ? types[i] : -1;
        void* value = values ? values[i] : nullptr;
        if (type == YB_BLOB) {
            YB_BADEND_AS("yb_gvalue_release", 3);
            return false;
        }
        if (type > YB_BLOB || (type < 0 && !binaries) || !value) continue;
        if (type == YB_LIST)
            yb_list_del(static_cast<PLIST>(value));
        else if (type == YB_ELEM)
            yb_list_free_elem(static_cast<PELEM>(value));
        else
            yb_free(value);
        values[i] = nullptr;
    }
    return true;
}

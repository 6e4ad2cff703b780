#include "yb_trans_desc.h"

int yb_trans_check_args(const yb_trans_desc* desc, int count, void* const* values,
                        const int* types) {
    if (count < desc->min_args() || count > desc->args.count) return TRANS_BAD_NB;
    for (int i = 0; i < desc->min_args(); ++i) {
        const int kind = desc->args.kind[i];
        // Only an empty binary value travels as a null pointer.
        if (!yb_trans_kind_matches(kind, types[i]) || (kind != YB_KIND_BIN && !values[i]))
            return TRANS_BAD_TYP;
    }
    return TRANS_OK;
}

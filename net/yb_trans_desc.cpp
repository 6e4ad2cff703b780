#include "yb_trans_desc.h"

#include <cstdio>
#include <cstring>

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

const char* yb_trans_refusal_text(const yb_trans_desc* desc, int check, char* buf, int size) {
    if (check != TRANS_BAD_NB) return "Bad type of arguments";
    if (desc->refusal.count_text) return desc->refusal.count_text;
    if (!desc->refusal.says_count) return "Bad number of arguments";
    if (desc->min_args() == desc->args.count)
        snprintf(buf, static_cast<size_t>(size), "Bad number of arguments need %d",
                 desc->args.count);
    else
        snprintf(buf, static_cast<size_t>(size), "Bad number of arguments need %d to %d",
                 desc->min_args(), desc->args.count);
    return buf;
}

namespace {

// A whole number of the row at i: INT4, or UINT4 as the older peers send some codes.
bool int_at(int count, void* const* values, const int* types, int i, int32_t* out) {
    if (i >= count || !values[i]) return false;
    if (types[i] == YB_INT4) *out = *static_cast<const int32_t*>(values[i]);
    else if (types[i] == YB_UINT4) *out = static_cast<int32_t>(*static_cast<const uint32_t*>(values[i]));
    else return false;
    return true;
}

// Whether the row has the kinds of the answer, as a request is checked against its arguments:
// at least the required values, each of its kind as far as the description goes (the further
// values of a newer peer are not read); a list or an element may be no value at all (an empty
// list travels so), any other value must be there.
bool has_answer_kinds(const yb_trans_desc* desc, int count, void* const* values,
                      const int* types) {
    if (count < desc->min_answer()) return false;
    for (int i = 0; i < count && i < desc->answer.count; ++i) {
        const int kind = desc->answer.kind[i];
        if (!yb_trans_kind_matches(kind, types[i])) return false;
        if (!values[i] && kind != YB_LIST && kind != YB_ELEM && kind != YB_KIND_BIN) return false;
    }
    return true;
}

}  // namespace

yb_trans_answer yb_trans_read_answer(const yb_trans_desc* desc, int count, void* const* values,
                                     const int* types) {
    yb_trans_answer a;
    a.desc = desc;
    a.count = count;
    a.values = values;
    a.types = types;
    int_at(count, values, types, 0, &a.result);
    a.success = a.result == TRANS_OK && desc->answer.kind[0] == YB_INT4 &&
                has_answer_kinds(desc, count, values, types);
    if (a.success) {
        // The message and the list where the description puts them among the required values,
        // whatever a newer peer adds behind them.
        for (int i = 0; i < desc->min_answer(); ++i) {
            if (desc->answer.kind[i] == YB_LIST) a.list = static_cast<yb_list*>(values[i]);
            if (desc->answer.kind[i] == YB_PCHAR) a.message = static_cast<const char*>(values[i]);
        }
    } else {
        if (count >= 1 && types[count - 1] == YB_PCHAR && values[count - 1])
            a.message = static_cast<const char*>(values[count - 1]);
        if (count == kTransFailure.answer.count) int_at(count, values, types, 1, &a.code);
    }
    return a;
}

int yb_trans_answer_slot(const yb_trans_answer& a, const char* name, int kind, void** slot) {
    if (!a.success || !a.desc || !name) return 0;
    for (int i = 0; i < a.desc->answer.count; ++i) {
        const char* n = a.desc->answer_names[i];
        if (!n || strcmp(n, name) != 0) continue;
        // Not sent (an older peer), or not what the reader asks for.
        if (i >= a.count || a.desc->answer.kind[i] != kind ||
            !yb_trans_kind_matches(kind, a.types[i]))
            return 0;
        if (!a.values[i] && kind != YB_LIST && kind != YB_ELEM) return 0;
        *slot = a.values[i];
        return 1;
    }
    return 0;
}

/*
 * Turns the answer rows of three storage orders into sets of block numbers. Each reader has the
 * row read by its own description, returns false with the block sets untouched when the answer is
 * no success, and otherwise walks the element list. An element whose block number does not parse
 * is skipped without failing the answer. Results are added to the caller's containers, which are
 * not cleared first.
 */
#include "storage_answers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vault_trans.h"
#include "yb_list.h"
#include "yb_trans_desc.h"

namespace {

// The number a property holds (decimal, nothing after it); false when it holds none.
bool number(PELEM e, const char* name, int64_t* out) {
    const char* s = yb_list_getprop(e, name);
    if (!s || !*s) return false;
    // strtoll sets errno on overflow but does not reset it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(s, &end, 10);
    // "12x" stops at the x and is refused; out is written only for a full number.
    if (errno || *end) return false;
    *out = v;
    return true;
}

bool is(PELEM e, const char* name, const char* text) {
    const char* s = yb_list_getprop(e, name);
    return s && strcmp(s, text) == 0;
}

}  // namespace

bool standin_check_db_answer(int n, void** v, int* ty, std::set<int64_t>* found,
                             std::set<int64_t>* missing, std::map<int64_t, int64_t>* sizes,
                             int32_t* code) {
    const yb_trans_answer a = yb_trans_read_answer(&kDorvCheckDb, n, v, ty);
    if (code) *code = a.success ? 0 : a.code;
    if (!a.success) return false;
    for (PELEM e = a.list ? a.list->phead : nullptr; e; e = e->pnext) {
        int64_t snid = 0, size = 0;
        if (!number(e, "SNID", &snid)) continue;
        if (is(e, "ERR", "1")) {
            found->insert(snid);
            if (sizes) (*sizes)[snid] = number(e, "SIZE", &size) ? size : 0;
        }
        // An ERR that is absent or has another value puts the block in neither set.
        if (is(e, "ERR", "0")) missing->insert(snid);
    }
    return true;
}

bool standin_rm_file_answer(int n, void** v, int* ty, int64_t storage, bool absent_is_removed,
                            std::vector<int64_t>* removed, int64_t* freed) {
    const yb_trans_answer a = yb_trans_read_answer(&kDorvRmFile, n, v, ty);
    if (!a.success) return false;
    for (PELEM e = a.list ? a.list->phead : nullptr; e; e = e->pnext) {
        const char* r = yb_list_getprop(e, "RESULT");
        // An element without RESULT counts only with absent_is_removed; one that has it must say
        // "1" either way.
        if (r ? strcmp(r, "1") != 0 : !absent_is_removed) continue;
        int64_t snid = 0, sid = 0, size = 0;
        if (!number(e, "SNID", &snid)) continue;
        if (storage >= 0 && (!number(e, "STORAGEID", &sid) || sid != storage)) continue;
        // Recorded before DATASIZE is read, so a removed block without a usable size still counts
        // as removed.
        removed->push_back(snid);
        // A size past what the sum can hold is not a block's: left out of it.
        if (freed && number(e, "DATASIZE", &size) && !__builtin_add_overflow(*freed, size, &size))
            *freed = size;
    }
    return true;
}

bool standin_cpy_block_answer(int n, void** v, int* ty, int64_t dst,
                              const std::map<int64_t, int64_t>& round, std::set<int64_t>* stored,
                              std::set<int64_t>* refused) {
    const yb_trans_answer a = yb_trans_read_answer(&kDorvCpyBlock, n, v, ty);
    if (!a.success) return false;
    for (PELEM e = a.list ? a.list->phead : nullptr; e; e = e->pnext) {
        int64_t to = 0, sid = 0;
        // Only numbers sent in this round are accepted: with a round of 41 -> 7, an element naming
        // 42, or 41 on another storage, is passed over.
        if (!number(e, "DST_SNID", &to) || !round.count(to) ||
            !number(e, "DST_STORAGEID", &sid) || sid != dst)
            continue;
        const char* r = yb_list_getprop(e, "RESULT");
        (!r || strcmp(r, "1") == 0 ? stored : refused)->insert(to);
    }
    return true;
}

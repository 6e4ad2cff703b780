// The readers of answers by their description, and the stand-in's readers of a storage node's
// answers to its care (DORV_CHECK_DB, DORV_RM_FILE, DORV_CPY_BLOCK): one answer row made of the
// fuzz bytes (its count, the kind of each value: numbers, texts, binary values, lists whose
// elements carry SNID, STORAGEID, ERR, RESULT, DATASIZE, DST_SNID and DST_STORAGEID as numbers
// or texts), read by each description of the storage node's table and by the three readers,
// which also get a round of copies made of the input.
//
// Checked: a success has the result TRANS_OK and the values its description requires; the list
// and the message it gives are values of the row; a value read by name is the row's value of
// that name, of its kind. The stand-in's readers believe nothing of an answer that is not a
// success, and of a copy only the blocks of its round.
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_worker.h"
#include "storage_answers.h"
#include "vaultwright.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_trans_desc.h"

namespace {

const char* const kProps[] = {"SNID",     "STORAGEID", "ERR",          "RESULT",
                              "DATASIZE", "DST_SNID",  "DST_STORAGEID"};

std::string number_text(fz::Input& in) {
    switch (in.byte() % 4) {
        case 0:
            return std::to_string(in.byte() % 8);
        case 1:
            return "-" + std::to_string(in.byte());
        case 2:
            return "9223372036854775807";
        default:
            return fz::text(in, 12);
    }
}

void add_value(fz::Input& in, fz::Row* row) {
    switch (in.byte() % 6) {
        case 0:
            row->i4(static_cast<int8_t>(in.byte()) % 4);
            break;
        case 1:
            row->u4(in.byte() % 4);
            break;
        case 2:
            row->text(fz::text(in, 16));
            break;
        case 3:
            fz::add_binary(in, row, 16);
            break;
        case 4:
            row->u8(in.byte());
            break;
        default: {
            PLIST l = yb_list_newlist();
            for (int e = in.byte() % 5; l && e > 0; --e) {
                PELEM el = yb_list_addelem(l, nullptr);
                if (!el) break;
                const uint8_t which = in.byte();
                for (size_t p = 0; p < std::size(kProps); ++p)
                    if (which & (1u << p)) yb_list_addprop(el, kProps[p], number_text(in).c_str());
            }
            row->add(l, YB_LIST);
        }
    }
}

bool is_value(const fz::Row& row, const void* p, int kind) {
    for (int i = 0; i < row.n(); ++i)
        if (row.v[static_cast<size_t>(i)] == p && row.t[static_cast<size_t>(i)] == kind)
            return true;
    return false;
}

}  // namespace

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    fz::Row row;
    for (int i = in.byte() % 7; i > 0; --i) add_value(in, &row);
    const int n = row.n();
    void** v = row.v.data();
    int* ty = row.t.data();

    static const auto kAll = fz::descs({{kVaultwrightTable, std::size(kVaultwrightTable)}});
    for (const yb_trans_desc* d : kAll) {
        const yb_trans_answer a = yb_trans_read_answer(d, n, v, ty);
        FZ_CHECK(a.message != nullptr);
        if (!a.success) continue;
        FZ_CHECK(a.result == TRANS_OK && n >= d->min_answer());
        FZ_CHECK(!a.list || is_value(row, a.list, YB_LIST));
        FZ_CHECK(!*a.message || is_value(row, a.message, YB_PCHAR));
        for (int i = 0; i < d->answer.count; ++i) {
            if (!d->answer_names[i]) continue;
            void* slot = nullptr;
            if (yb_trans_answer_slot(a, d->answer_names[i], d->answer.kind[i], &slot))
                FZ_CHECK(i < n && slot == v[i]);
        }
    }

    std::set<int64_t> found, missing;
    if (!standin_check_db_answer(n, v, ty, &found, &missing))
        FZ_CHECK(found.empty() && missing.empty());
    for (bool absent : {false, true}) {
        std::vector<int64_t> removed;
        int64_t freed = 0;
        const int64_t storage = absent ? 1 : -1;
        if (!standin_rm_file_answer(n, v, ty, storage, absent, &removed, &freed))
            FZ_CHECK(removed.empty() && freed == 0);
    }
    std::map<int64_t, int64_t> round;
    for (int i = in.byte() % 4; i > 0; --i) round[in.byte() % 8] = in.byte();
    std::set<int64_t> stored, refused;
    const bool whole = standin_cpy_block_answer(n, v, ty, 1, round, &stored, &refused);
    FZ_CHECK(whole || (stored.empty() && refused.empty()));
    for (const std::set<int64_t>* s : {&stored, &refused})
        for (int64_t to : *s) FZ_CHECK(round.count(to) == 1);
    return 0;
}

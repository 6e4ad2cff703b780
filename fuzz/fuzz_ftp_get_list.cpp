// The updater's reading of the main daemon's FTP_GET_LIST answer: a row of up to four values
// (their types, the result code and the list's record-list stream taken from the input; a
// second list slot stays empty) judged
// as the updater judges an answer, then the servers its download would try.
//
// Checked: the list is taken exactly when the row is a success of the answer's shape (result
// 0, a list, a text), and then out of the row, which frees the rest once; the servers are every
// element's FTP_IPADDR in order, none invented and none without its element.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "update_engine.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_trans.h"

namespace {

// A fresh value of the type for the row, filled from the input; null for a slot left empty.
void* value_of(int type, fz::Input& in) {
    if (type == YB_INT4 || type == YB_UINT4) {
        auto* v = static_cast<int32_t*>(yb_malloc(sizeof(int32_t)));
        if (v) *v = in.byte() % 4 == 0 ? static_cast<int32_t>(in.byte()) - 128 : 0;
        return v;
    }
    if (type == YB_PCHAR) return yb_mem_copy(in.byte() % 2 ? "ok" : "");
    return nullptr;
}

}  // namespace

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    static const int kTypes[] = {YB_INT4, YB_LIST, YB_PCHAR, YB_UINT4};
    const int count = in.byte() % 5;
    void* values[4] = {};
    int types[4] = {};
    yb_trans_args row{count, values, types};
    yb_list* list = nullptr;
    for (int i = 0; i < count; ++i) {
        // Mostly the answer's own shape, at times any type or an empty slot.
        const uint8_t pick = in.byte();
        types[i] = pick % 4 ? (i < 3 ? kTypes[i] : YB_PCHAR) : kTypes[(pick >> 2) % 4];
        if (pick == 0xff) continue;
        if (types[i] == YB_LIST && !list) {
            // The list's stream: a length (two bytes) and that many bytes of the input.
            size_t len = in.byte();
            len |= static_cast<size_t>(in.byte()) << 8;
            if (len > in.n) len = in.n;
            list = yb_list_newlist();
            if (list) yb_list_from_stream(list, reinterpret_cast<const char*>(in.p), len);
            values[i] = list;
            in.p += len;
            in.n -= len;
        } else if (types[i] != YB_LIST) {
            values[i] = value_of(types[i], in);
        }
    }
    const bool success = count == 3 && types[0] == YB_INT4 && types[1] == YB_LIST &&
                         types[2] == YB_PCHAR && values[0] && values[1] &&
                         *static_cast<int32_t*>(values[0]) == 0;
    yb_list* answer = upgrade_answer_list(count, values, types);
    FZ_CHECK((answer != nullptr) == success);
    if (answer) {
        FZ_CHECK(answer == list && values[1] == nullptr);
        std::vector<std::string> expected;
        for (yb_elem* e = answer->phead; e; e = e->pnext)
            for (yb_prop* p = e->pprop; p; p = p->pnext)
                if (p->propnom && strcmp(p->propnom, "FTP_IPADDR") == 0) {
                    if (p->propval) expected.push_back(p->propval);
                    break;
                }
        FZ_CHECK(upgrade_ftp_addresses(answer) == expected);
        yb_list_del(answer);
    }
    return 0;
}

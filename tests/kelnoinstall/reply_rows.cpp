/*
 * Turns short "TYPE:VALUE" texts into a row, one column per text, by filling parallel arrays of
 * value pointers and type codes.
 */
#include "reply_rows.h"

#include <cstdint>

#include "yb_gVector.h"
#include "yb_gvalue.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"

yb_gVector* reply_row(const std::vector<std::string>& spec, yb_list* list) {
    std::vector<void*> values;
    std::vector<int> types;
    for (const std::string& v : spec) {
        const std::string kind = v.substr(0, v.find(':'));
        // Only the first colon splits, so "s:a:b" gives "a:b"; without a colon, npos + 1 wraps to
        // 0, so a bare "L" yields kind "L".
        const std::string val = v.substr(v.find(':') + 1);
        if (kind == "i4") {
            int32_t n = std::stoi(val);
            values.push_back(yb_gvalue_copy(YB_INT4, &n, false));
            types.push_back(YB_INT4);
        } else if (kind == "u4") {
            uint32_t n = uint32_t(std::stoul(val));
            values.push_back(yb_gvalue_copy(YB_UINT4, &n, false));
            types.push_back(YB_UINT4);
        } else if (kind == "s") {
            values.push_back(yb_mem_copy(val.c_str()));
            types.push_back(YB_PCHAR);
        } else if (kind == "L") {
            // The caller's pointer itself goes in, not a copy.
            values.push_back(list);
            types.push_back(YB_LIST);
        } else {
            // Every other kind lands here and sets at most one property: "l:A=1,B=2" gives A the
            // value "1,B=2".
            PLIST l = yb_list_newlist();
            const size_t eq = val.find('=');
            if (eq != std::string::npos)
                yb_list_addlprop(l, val.substr(0, eq).c_str(), val.substr(eq + 1).c_str());
            values.push_back(l);
            types.push_back(YB_LIST);
        }
    }
    return new yb_gVector(int(spec.size()), values.data(), types.data(), 1);
}

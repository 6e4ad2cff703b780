// Descriptions and uses of them that must not compile: a kind with no wire form, where the
// description is made or where a C++ value of such a type is sent or read by one. CASE picks
// one; CASE 0 is the same forms with kinds that travel, which must compile (so a failure of
// the others is theirs, not the file's).
#include <cstdint>

#include "yb_trans_desc.h"

#ifndef CASE
#define CASE 0
#endif

#if CASE == 0
constexpr yb_trans_desc kAnswer{
    .name = "A", .version = 1, .args = {}, .answer = {YB_INT4, YB_UINT4}};
constexpr yb_trans_desc kArgs{.name = "B", .version = 1, .args = {YB_UINT1}, .answer = {}};
constexpr yb_trans_desc kReplies{
    .name = "C", .version = 1, .args = {}, .replies = YB_INT2, .answer = {}};
using Value = uint32_t;
#elif CASE == 1
// An answer's eight-byte number.
constexpr yb_trans_desc kAnswer{
    .name = "A", .version = 1, .args = {}, .answer = {YB_INT4, YB_UINT8}};
#elif CASE == 2
// A request's platform type.
constexpr yb_trans_desc kArgs{.name = "B", .version = 1, .args = {YB_SIZE_T}, .answer = {}};
#elif CASE == 3
// The kind of a reply row.
constexpr yb_trans_desc kReplies{
    .name = "C", .version = 1, .args = {}, .replies = YB_INT8, .answer = {}};
#elif CASE == 4 || CASE == 5
using Value = uint64_t;
#elif CASE == 6
using Value = int64_t;
#endif

#if CASE == 0 || CASE >= 4
constexpr yb_trans_desc kTwo{
    .name = "D", .version = 1, .args = {YB_UINT4}, .answer = {YB_INT4, YB_UINT4}};

int send(PSESS s, PTRANS t, const yb_trans_answer& a) {
    Value v = 1;
    int32_t ok = 0;
#if CASE == 0 || CASE == 4 || CASE == 6
    // A value sent by the description, and its answer.
    if (!yb_trans_send_desc<kTwo>(s, 1, v)) return 0;
    if (!yb_trans_answer_desc<kTwo>(t, ok, v)) return 0;
#endif
#if CASE == 0 || CASE == 5
    // A value read from an answer by its name.
    if (!a.field("X", &v)) return 0;
#endif
    return static_cast<int>(v) + ok;
}
#endif

// Descriptions of transactions: each transaction's name, version, the kinds of its request
// values and of its answer, written once as data beside the code that serves it.
//
// The sender builds its request from the description (yb_trans_send_desc: the count and the
// kinds of the values are checked when it is compiled), the handler checks what came against it
// (yb_trans_check_args), and a worker's table, its fuzz harness and the test stub register from
// the same descriptions. A new value at the end of a request is one edit of the description plus
// the code that fills and reads it; a change an old peer cannot follow takes a new version, with
// a description and a handler of its own beside the old one's.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "yb_netio.h"
#include "yb_trans.h"

// Kinds beyond the type codes of yb_netio.h: a binary value of any size (a negative type code,
// or YB_BIN_EMPTY), and no value at all.
enum {
    YB_KIND_BIN = 100,
    YB_KIND_NONE = -1,
};

// The kinds of one row, in order.
struct yb_trans_kinds {
    int kind[YB_TRANS_MAX_ARGS] = {};
    int count = 0;
    constexpr yb_trans_kinds() = default;
    constexpr yb_trans_kinds(std::initializer_list<int> kinds) {
        // More kinds than a row holds is an out-of-bounds write: a compile error in a constant.
        for (int k : kinds) kind[count++] = k;
    }
};

struct yb_trans_desc {
    const char* name;
    uint16_t version;
    // The request's values.
    yb_trans_kinds args;
    // How many of args must come; the others may be left off from the end (their kinds are the
    // handler's to check). -1: all of them.
    int required = -1;
    // The kind of the single value of each further request row (the block of DORV_BKP_FILE),
    // YB_KIND_NONE when the request is one row.
    int more = YB_KIND_NONE;
    // The kind of the single value of each answer row before the final one (the block of
    // DORV_RST_FILE), YB_KIND_NONE when the answer is one row.
    int replies = YB_KIND_NONE;
    // The final answer row of a success. A failure answers TRANS_ERROR, a code and a message,
    // or TRANS_BAD_NB / TRANS_BAD_TYP and a message.
    yb_trans_kinds answer;

    constexpr int min_args() const { return required < 0 ? args.count : required; }
};

// Whether a value of type code type (a negative code: binary) is of kind.
constexpr bool yb_trans_kind_matches(int kind, int type) {
    return kind == YB_KIND_BIN ? type < 0 || type == YB_BIN_EMPTY : kind == type;
}

// The request a handler received against its description: TRANS_OK (0), TRANS_BAD_NB when the
// count is out of its range, TRANS_BAD_TYP when a required value is of another kind or missing.
int yb_trans_check_args(const yb_trans_desc* desc, int count, void* const* values,
                        const int* types);

namespace yb_trans_detail {

template <class>
inline constexpr bool no_kind = false;

// The wire kind of a C++ value: integers by width and sign, texts, record lists and elements.
template <class T>
constexpr int kind_of() {
    using U = std::remove_cv_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<U, uint32_t>) return YB_UINT4;
    else if constexpr (std::is_same_v<U, int32_t>) return YB_INT4;
    else if constexpr (std::is_same_v<U, uint16_t>) return YB_UINT2;
    else if constexpr (std::is_same_v<U, int16_t>) return YB_INT2;
    else if constexpr (std::is_same_v<U, uint64_t>) return YB_UINT8;
    else if constexpr (std::is_same_v<U, int64_t>) return YB_INT8;
    else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) return YB_PCHAR;
    else if constexpr (std::is_same_v<U, yb_list*> || std::is_same_v<U, const yb_list*>)
        return YB_LIST;
    else if constexpr (std::is_same_v<U, yb_elem*> || std::is_same_v<U, const yb_elem*>)
        return YB_ELEM;
    else static_assert(no_kind<U>, "no wire kind for this C++ type");
}

// The value slot of a row: a number by its address, a text, list or element by itself.
template <class T>
void* slot(const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_pointer_v<D>) {
        const void* p = value;  // an array of text decays to its first character
        return const_cast<void*>(p);
    } else {
        return const_cast<T*>(&value);
    }
}

template <const yb_trans_desc& D, class... V>
constexpr bool fits() {
    constexpr int n = static_cast<int>(sizeof...(V));
    constexpr int kinds[] = {kind_of<V>()..., YB_KIND_NONE};
    if (n < D.min_args() || n > D.args.count) return false;
    for (int i = 0; i < n; ++i)
        if (kinds[i] != D.args.kind[i]) return false;
    return true;
}

}  // namespace yb_trans_detail

// yb_trans_send of the transaction D with the given values (a number is sent from its address,
// so the values live until the call returns). Their count and kinds must match D's description
// (a trailing optional value may be left off): anything else does not compile.
template <const yb_trans_desc& D, class... V>
PTRANS yb_trans_send_desc(PSESS psess, int last, const V&... values) {
    static_assert(yb_trans_detail::fits<D, V...>(),
                  "the values do not match the transaction's description");
    void* v[] = {yb_trans_detail::slot(values)..., nullptr};
    int ty[] = {yb_trans_detail::kind_of<V>()..., YB_KIND_NONE};
    return yb_trans_send(psess, D.name, D.version, static_cast<int>(sizeof...(V)), v, ty, last);
}

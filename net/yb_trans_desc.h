// Descriptions of transactions: each transaction's name, version, the kinds of its request
// values and of its answer, written once as data beside the code that serves it.
//
// The sender builds its request from the description (yb_trans_send_desc: the count and the
// kinds of the values are checked when it is compiled), the handler checks what came against it
// (yb_trans_check_args) and builds its answer rows from it the same way (yb_trans_answer_desc,
// yb_trans_reply_desc, yb_trans_head_desc), refusing what the check does not admit in the
// handler's own form (refusal, read by yb_worker_refuse); the reader of an answer takes it
// apart by the description (yb_trans_read_answer). A worker's table, its fuzz harness and the
// test stub register from the same descriptions. A new value at the end of a request or of an
// answer is one edit of the description plus the code that fills and reads it (required and
// answer_required keep the older peers' shorter rows served and read); a change an old peer cannot follow takes a new version, with
// a description and a handler of its own beside the old one's.
#pragma once
#include <cstddef>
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

// Whether values of kind travel on the wire (yb_netio_has_wire_form): a binary value of any
// size is YB_KIND_BIN in a description, never a size of its own.
constexpr bool yb_trans_wire_kind(int kind) {
    return kind == YB_KIND_BIN ||
           (kind >= 0 && kind != YB_BIN_EMPTY && yb_netio_has_wire_form(kind));
}

namespace yb_trans_detail {
// Never defined and not constexpr: a description that names a kind with no wire form calls it
// while it is made, which is then no constant and does not compile.
void kind_without_wire_form(int kind);
}  // namespace yb_trans_detail

// The kinds of one row, in order. Made at compile time only, each kind one with a wire form.
struct yb_trans_kinds {
    int kind[YB_TRANS_MAX_ARGS] = {};
    int count = 0;
    constexpr yb_trans_kinds() = default;
    consteval yb_trans_kinds(std::initializer_list<int> kinds) {
        // More kinds than a row holds is an out-of-bounds write: a compile error in a constant.
        for (int k : kinds) {
            if (!yb_trans_wire_kind(k)) yb_trans_detail::kind_without_wire_form(k);
            kind[count++] = k;
        }
    }
};

// The kind of the single value of a row (a further request row, a reply, a first answer row),
// or YB_KIND_NONE; made at compile time only, as yb_trans_kinds.
struct yb_trans_one_kind {
    int kind = YB_KIND_NONE;
    consteval yb_trans_one_kind(int k) : kind(k) {
        if (k != YB_KIND_NONE && !yb_trans_wire_kind(k)) yb_trans_detail::kind_without_wire_form(k);
    }
    constexpr operator int() const { return kind; }
};

// How a handler answers a request its description does not admit (a wrong count: TRANS_BAD_NB,
// a wrong kind: TRANS_BAD_TYP). Peers read these answers: each form is one a handler has always
// sent.
enum yb_refusal_form {
    // (TRANS_ERROR, 3, text): a failure of error code 3, bad arguments.
    YB_REFUSE_AS_ERROR,
    // (the check's code, text).
    YB_REFUSE_BY_CHECK,
    // The answer's own shape: (the check's code, no value for each middle one, text).
    YB_REFUSE_IN_ANSWER_SHAPE,
    // (the check's code, an error code: 0 for a count, 3 for a kind, text).
    YB_REFUSE_BY_CHECK_CODED,
};

struct yb_trans_refusal {
    yb_refusal_form form = YB_REFUSE_AS_ERROR;
    // Whether a wrong count's text names the count needed ("Bad number of arguments need 2"),
    // taken from args and required; the plain "Bad number of arguments" otherwise.
    bool says_count = false;
    // A wrong count's text where it is neither of those.
    const char* count_text = nullptr;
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
    yb_trans_one_kind more = YB_KIND_NONE;
    // The kind of the single value of a first answer row before the replies (the status of
    // DORV_SND_FILE 2, last when nothing follows), YB_KIND_NONE when there is none.
    yb_trans_one_kind head = YB_KIND_NONE;
    // The kind of the single value of each answer row before the final one (the block of
    // DORV_RST_FILE), YB_KIND_NONE when the answer is one row.
    yb_trans_one_kind replies = YB_KIND_NONE;
    // The final answer row of a success. A failure answers TRANS_ERROR, a code and a message,
    // or TRANS_BAD_NB / TRANS_BAD_TYP and a message (refusal).
    yb_trans_kinds answer;
    yb_trans_refusal refusal = {};
    // How many of answer's values a success must carry; the others were added later and an
    // older peer leaves them off (its shorter answer is still a success). -1: all of them.
    int answer_required = -1;
    // The names of the answer's values, in order, for reading one by name
    // (yb_trans_answer::field); only the ones read so need one (those beyond answer_required).
    const char* answer_names[YB_TRANS_MAX_ARGS] = {};

    constexpr int min_args() const { return required < 0 ? args.count : required; }
    constexpr int min_answer() const { return answer_required < 0 ? answer.count : answer_required; }
};

// The failure answers of every transaction, described once as each success is by its own
// description: (result, error code, text), or (result, text) for a failure without a code (a
// refusal by the check, some workers' failures). The result is TRANS_ERROR or a handler's own
// failure result. Workers write them through these (yb_worker_fail); yb_trans_read_answer
// reads a failure's code where kTransFailure puts it.
inline constexpr yb_trans_desc kTransFailure{
    .name = "", .version = 0, .args = {}, .answer = {YB_INT4, YB_INT4, YB_PCHAR}};
inline constexpr yb_trans_desc kTransFailureUncoded{
    .name = "", .version = 0, .args = {}, .answer = {YB_INT4, YB_PCHAR}};

// Whether a value of type code type (a negative code: binary) is of kind.
constexpr bool yb_trans_kind_matches(int kind, int type) {
    return kind == YB_KIND_BIN ? type < 0 || type == YB_BIN_EMPTY : kind == type;
}

// The request a handler received against its description: TRANS_OK (0), TRANS_BAD_NB when the
// count is out of its range, TRANS_BAD_TYP when a required value is of another kind or missing.
int yb_trans_check_args(const yb_trans_desc* desc, int count, void* const* values,
                        const int* types);

// The text of a refusal of desc's request for the check's code: the count it needs (from the
// description) when its refusal says so.
const char* yb_trans_refusal_text(const yb_trans_desc* desc, int check, char* buf, int size);

// A final answer row taken apart by its description D, read as requests are: a success has a
// first value TRANS_OK and at least D.min_answer() values, each of D.answer's kind as far as
// D.answer goes (a list or an element may travel as no value); values after D.answer's, from a
// newer peer, are left unread. Anything else is a failure, (result, code, message) or
// (result, message).
struct yb_trans_answer {
    bool success = false;
    int32_t result = -1;       // the first value (INT4, or UINT4); -1 when there is none
    int32_t code = 0;          // a failure's error code (the second of three values)
    yb_list* list = nullptr;   // a success's list, when D.answer has one
    // A success's last text value among its required ones; a failure's last value when text.
    const char* message = "";

    // A success's value named name in D.answer_names, when the answer carries it (an older
    // peer may leave it off): 1 with *out, else 0. T is the value's C++ type (uint32_t,
    // const char*, yb_list*, ...), which must be of the value's kind.
    template <class T>
    int field(const char* name, T* out) const;

    const yb_trans_desc* desc = nullptr;
    int count = 0;
    void* const* values = nullptr;
    const int* types = nullptr;
};
yb_trans_answer yb_trans_read_answer(const yb_trans_desc* desc, int count, void* const* values,
                                     const int* types);

// A binary value to send: its bytes and their count (0: the empty binary value).
struct yb_bin {
    const void* data;
    size_t size;
};

namespace yb_trans_detail {

template <class>
inline constexpr bool no_kind = false;

// The wire kind of a C++ value: integers by width and sign, texts, record lists and elements.
// A type whose values have no wire form (an eight-byte number among them) has no kind: a
// description's value of it does not compile, where it would otherwise be dropped on the way.
template <class T>
constexpr int kind_of() {
    using U = std::remove_cv_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<U, uint32_t>) return YB_UINT4;
    else if constexpr (std::is_same_v<U, int32_t>) return YB_INT4;
    else if constexpr (std::is_same_v<U, uint16_t>) return YB_UINT2;
    else if constexpr (std::is_same_v<U, int16_t>) return YB_INT2;
    else if constexpr (std::is_same_v<U, uint8_t>) return YB_UINT1;
    else if constexpr (std::is_same_v<U, int8_t>) return YB_INT1;
    else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) return YB_PCHAR;
    else if constexpr (std::is_same_v<U, yb_list*> || std::is_same_v<U, const yb_list*>)
        return YB_LIST;
    else if constexpr (std::is_same_v<U, yb_elem*> || std::is_same_v<U, const yb_elem*>)
        return YB_ELEM;
    else if constexpr (std::is_same_v<U, yb_bin>) return YB_KIND_BIN;
    else static_assert(no_kind<U>, "no wire form for this C++ type");
}

// The type code a value travels with: its kind, or a binary value's size.
template <class T>
int type_of(const T& value) {
    if constexpr (std::is_same_v<std::decay_t<T>, yb_bin>)
        return value.size ? -static_cast<int>(value.size) : YB_BIN_EMPTY;
    else
        return kind_of<T>();
}

// The value slot of a row: a number by its address, a text, list or element by itself, a
// binary value by its bytes (none when empty).
template <class T>
void* slot(const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, yb_bin>) {
        return value.size ? const_cast<void*>(value.data) : nullptr;
    } else if constexpr (std::is_pointer_v<D>) {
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

// Whether the values are of the kinds of D's answer, one for one. (D itself is the template
// argument, not its answer: a reference to a member is no template argument for every compiler
// the fuzz build uses.)
template <const yb_trans_desc& D, class... V>
constexpr bool answer_is() {
    constexpr int n = static_cast<int>(sizeof...(V));
    constexpr int kinds[] = {kind_of<V>()..., YB_KIND_NONE};
    constexpr const yb_trans_kinds& K = D.answer;
    if (n != K.count) return false;
    for (int i = 0; i < n; ++i)
        if (kinds[i] != K.kind[i]) return false;
    return true;
}

template <class... V>
int write_row(PTRANS t, int last, const V&... values) {
    void* v[] = {slot(values)..., nullptr};
    int ty[] = {type_of(values)..., YB_KIND_NONE};
    return yb_trans_write(t, static_cast<int>(sizeof...(V)), v, ty, last);
}

}  // namespace yb_trans_detail

// The slot of a's value named name (see yb_trans_answer::field) when it came and is of kind:
// 1 with *slot (a number's address, a text, list or element itself), else 0.
int yb_trans_answer_slot(const yb_trans_answer& a, const char* name, int kind, void** slot);

template <class T>
int yb_trans_answer::field(const char* name, T* out) const {
    constexpr int kind = yb_trans_detail::kind_of<T>();
    static_assert(kind != YB_KIND_BIN, "a binary answer value is read by its row");
    void* slot = nullptr;
    if (!yb_trans_answer_slot(*this, name, kind, &slot)) return 0;
    if constexpr (std::is_pointer_v<T>)
        *out = static_cast<T>(slot);
    else
        *out = *static_cast<const T*>(slot);
    return 1;
}

// One row of the given values, their kinds taken from their C++ types: for the rows that no
// single transaction describes (the failure answers, a failure row in place of a request's
// next value). Result as yb_trans_write.
template <class... V>
int yb_trans_write_values(PTRANS t, int last, const V&... values) {
    return yb_trans_detail::write_row(t, last, values...);
}

// The final answer row of a success of D, with the last flag: its values must be D.answer's,
// one for one, or it does not compile. Result as yb_trans_write.
template <const yb_trans_desc& D, class... V>
int yb_trans_answer_desc(PTRANS t, const V&... values) {
    static_assert(yb_trans_detail::answer_is<D, V...>(),
                  "the values do not match the transaction's answer");
    return yb_trans_detail::write_row(t, 1, values...);
}

// One answer row of D before the final one (D.replies: one value, never last).
template <const yb_trans_desc& D, class V>
int yb_trans_reply_desc(PTRANS t, const V& value) {
    static_assert(D.replies != YB_KIND_NONE && yb_trans_detail::kind_of<V>() == D.replies,
                  "the value does not match the transaction's replies");
    return yb_trans_detail::write_row(t, 0, value);
}

// The first answer row of D (D.head: one value), last when nothing follows.
template <const yb_trans_desc& D, class V>
int yb_trans_head_desc(PTRANS t, const V& value, int last) {
    static_assert(D.head != YB_KIND_NONE && yb_trans_detail::kind_of<V>() == D.head,
                  "the value does not match the transaction's first answer row");
    return yb_trans_detail::write_row(t, last, value);
}

// One further request row of D (D.more: one value), the sender's last one with the last flag.
template <const yb_trans_desc& D, class V>
int yb_trans_more_desc(PTRANS t, const V& value, int last) {
    static_assert(D.more != YB_KIND_NONE && yb_trans_detail::kind_of<V>() == D.more,
                  "the value does not match the transaction's further request rows");
    return yb_trans_detail::write_row(t, last, value);
}

// yb_trans_send of the transaction D with the given values (a number is sent from its address,
// so the values live until the call returns). Their count and kinds must match D's description
// (a trailing optional value may be left off): anything else does not compile.
template <const yb_trans_desc& D, class... V>
PTRANS yb_trans_send_desc(PSESS psess, int last, const V&... values) {
    static_assert(yb_trans_detail::fits<D, V...>(),
                  "the values do not match the transaction's description");
    void* v[] = {yb_trans_detail::slot(values)..., nullptr};
    int ty[] = {yb_trans_detail::type_of(values)..., YB_KIND_NONE};
    return yb_trans_send(psess, D.name, D.version, static_cast<int>(sizeof...(V)), v, ty, last);
}

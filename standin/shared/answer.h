// Transaction plumbing shared by the roles: handlers registered through standin_add see the
// request already recorded in the database and injected failures already answered, and build
// their answer rows with Answer.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "standin.h"
#include "yb_list.h"
#include "yb_netio.h"
#include "yb_trans.h"

// A handler: the request's values (owned by the handler, as for yb_trans_add) and the host id
// of the caller's verified certificate (0 for a caller without one).
typedef int (*standin_handler)(PTRANS ptrans, int count, void** values, int* types,
                               uint32_t cert_host);

// Registers name (version 1). Before the handler runs, the request is recorded in the
// database (when one is open) and an injected failure for it is answered instead.
// A scripted delay (`standin admin delay`) holds the answer, then a scripted answer
// (`standin admin reply`) replaces the handler's.
void standin_add(const char* name, standin_handler handler);
// The same at another version of the transaction.
void standin_add_version(const char* name, int version, standin_handler handler);
// The same for a transaction of hosts only: a session without a certificate is refused it.
void standin_add_host(const char* name, standin_handler handler);

// The same for a host transaction whose request is followed by one more row from the client
// (ALBUM_UPDATE_FILES): the dispatcher reads that row (at most YB_TRANS_MAX_ARGS values, each
// within the session's value deadline) before anything else, records it after the request's
// values and drops it once answered, so that a scripted or injected answer leaves the session
// usable. A row too long is refused; one that cannot be read ends the session.
void standin_add_host_block(const char* name, standin_handler handler);
// The further row of the transaction being handled on this thread, null when it has none.
const yb_trans_args* standin_further_row(void);

// One answer row of typed values.
class Answer {
public:
    Answer& i4(int32_t v);
    Answer& u4(uint32_t v);
    Answer& i2(int16_t v);
    Answer& s(const std::string& v);
    Answer& list(yb_list* v);  // not owned
    int send(PTRANS ptrans, int last = 1);
    int count() const { return static_cast<int>(types_.size()); }
    void** values() { return values_.data(); }
    int* types() { return types_.data(); }

private:
    std::deque<int32_t> ints_;
    std::deque<uint32_t> uints_;
    std::deque<int16_t> shorts_;
    std::deque<std::string> texts_;
    std::vector<void*> values_;
    std::vector<int> types_;
};

// The status of a request the group daemon refuses, and that refusal with its text as the
// answer row.
constexpr int32_t kRefused = 5;
// The refusal of a host id other than the one of the caller's certificate.
constexpr const char* kNotYours = "The host id is not the one of the certificate";
inline int refuse(PTRANS ptrans, const std::string& text) {
    return Answer().i4(kRefused).s(text).send(ptrans);
}

// Reads values[i] as the given type: false when absent or of another type.
bool arg_u4(int count, void** values, const int* types, int i, uint32_t* out);
bool arg_i4(int count, void** values, const int* types, int i, int32_t* out);
bool arg_i2(int count, void** values, const int* types, int i, int16_t* out);
yb_list* arg_list(int count, void** values, const int* types, int i);

// A new empty element appended to list; null (nothing added) when out of memory.
yb_elem* standin_new_elem(yb_list* list);

// Decimal text of a number; decimal parsing that refuses anything else.
std::string dec(int64_t v);
bool parse_u32(const char* s, uint32_t* out);
bool parse_i64(const char* s, int64_t* out);

// For a handler that sends data rows before its last one: when a scripted answer given with
// ROWS=k (`standin admin reply ... ROWS=k`) waits for this transaction and rows_sent == k, sends
// it in place of the rest (or ends the session for "none") and returns true with *result the
// handler's return value.
bool standin_scripted_after_rows(PTRANS t, int rows_sent, int* result);

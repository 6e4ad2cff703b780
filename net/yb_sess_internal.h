// Helpers shared by the session layer's source files and the transaction layer; not part of
// the session API.
#pragma once
#include <cstdint>

#include "yb_sess.h"

int64_t sess_now(void);
void sess_free_text(char** p);
// Frees the record's texts, buffers and default header (the password wiped first).
void sess_release_members(PSESS p);
// yb_session_free without ending the table reservation.
void sess_free_record_content(PSESS p);
// Ends a table record's reservation (nothing for records outside the table).
void sess_unreserve(PSESS p);
// The first idle table session in SESS_CONNECTED that matches, reserved for the caller.
PSESS sess_table_find_connected(const char* host, const char* hostip, int port, const char* service,
                                const char* user, const char* passwd, int options);
// Releases one received value by its type code (numbers, texts, binaries, lists, elements).
void sess_free_value(void* value, int type);

// The arguments that carry a secret in the vectors this thread writes or reads (bit i: argument
// i), set by the transaction layer for the time of one vector: each one is written or read
// under a secret mark (yb_netio_secret_scope), so that no trace shows its value.
struct sess_secret_args {
    explicit sess_secret_args(uint64_t mask);
    ~sess_secret_args();
    sess_secret_args(const sess_secret_args&) = delete;
    sess_secret_args& operator=(const sess_secret_args&) = delete;

private:
    uint64_t saved_;
};
// Whether argument i of the vector being written or read is a secret.
bool sess_secret_arg(int i);

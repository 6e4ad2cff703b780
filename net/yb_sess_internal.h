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

// Helpers shared by the client and server halves of the transaction layer.
#pragma once
#include "yb_netio.h"
#include "yb_trans.h"

// Sends / receives a text in the typed-value encoding without tracing it (passwords). A text
// received without its closing NUL, or cut by the end of the stream, is wiped and gives NULL.
int trans_snd_secret(PSESS psess, const char* text);
char* trans_rcv_secret(PSESS psess, int maxlen);
// The arguments of a transaction's request that carry a secret (bit i: argument i): the
// password of a login or password check, a task's ticket. They are written and read under a
// secret mark: no trace shows them, at any log level. 0 for a transaction without one.
uint64_t trans_secret_args(const char* name);
// Wipes a secret text (NUL-terminated) before it is freed.
void trans_wipe_free(char* text);
// Frees a record and its texts; the session is not touched.
void trans_free_record(PTRANS ptrans);

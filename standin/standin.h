// standin: the outside servers (main daemon, rendezvous server, ...) played on loopback for the
// tests and the demo. One process plays one role: it serves TLS sessions on 127.0.0.1 with the
// library's own request listener (connected mode: each session on its own thread, every wait on
// a peer bounded) and answers from record-list files in its state folder. Not a production
// server: the least that the clients expect, exactly, with the checks a real server makes (the
// user's login, the host's certificate, whose host id is the peer's).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "yb_list.h"
#include "yb_trans.h"

// Owns a record list.
struct StandinListDeleter {
    void operator()(yb_list* l) const { yb_list_del(l); }
};
using StandinList = std::unique_ptr<yb_list, StandinListDeleter>;

// A role: the service its sessions must start, the connection options of its listener, the
// login check of its user requests (null: only hosts with a verified certificate are served)
// and the registration of its transaction handlers.
struct StandinRole {
    const char* name;
    const char* service;
    int options;
    passwd_funcp check;
    void (*register_handlers)(void);
};

const StandinRole* standin_role_main(void);
const StandinRole* standin_role_rendezvous(void);

// The state folder given on the command line.
const std::string& standin_state_dir(void);

// A new list read from the record-list file `name` of the state folder (an empty list when the
// file does not exist), or null when the file cannot be read.
yb_list* standin_load_list(const char* name);

// Appends one element holding props (the request's list-level properties, or any properties)
// and the property TRANS to the record-list file "requests" of the state folder, so that tests
// can see what the clients sent.
void standin_record_request(const char* trans, yb_list* props);

// Login check of user requests against the "users" file of the state folder (EMAIL, SALT,
// PASSHASH = hex PBKDF2-HMAC-SHA256 of the password under the salt); never stored in clear.
// An unknown address costs the same hashing; repeated failures of one address slow its next
// logins down (bounded), on the session's own thread.
int standin_check_user(const char* user, const char* passwd);

// The host id of the peer's verified certificate, 0 when the peer presented none. (The
// connection refuses any header that claims another host id.)
uint32_t standin_peer_hostid(PTRANS ptrans);

// Answers a transaction with its last row: TRANS_OK, list and text.
int standin_answer_list(PTRANS ptrans, yb_list* list, const char* text);

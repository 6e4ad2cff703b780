// standin: the outside servers (main daemon, rendezvous server, ...) played on loopback for the
// tests and the demo. One process plays one role: it serves TLS sessions on 127.0.0.1 with the
// library's own request listener (connected mode: each session on its own thread, every wait on
// a peer bounded) and answers from record-list files in its state folder. Not a production
// server: the least that the clients expect, exactly, with the checks a real server makes (the
// user's login, the host's certificate, whose host id is the peer's).
#pragma once
#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "yb_handles.h"
#include "yb_list.h"
#include "yb_sess.h"
#include "yb_trans.h"

// Owns a record list.
using StandinList = yb_list_ptr;

// A role: the service its sessions must start, the connection options of its listener, the
// login check of its user requests (null: only hosts with a verified certificate are served),
// the registration of its transaction handlers and, when it has one, the function that takes
// its other services (1 when it handed the session to a child; null: none).
struct StandinRole {
    const char* name;
    const char* service;
    int options;
    passwd_funcp check;
    void (*register_handlers)(void);
    int (*hand_over)(PSESS psess);
};

const StandinRole* standin_role_main(void);
const StandinRole* standin_role_rendezvous(void);
const StandinRole* standin_role_group(void);

// Settings of the command line: the pairing wait (seconds) and the head start of the end that
// waits passively (milliseconds), and the path of this program.
int standin_pair_wait(void);
int standin_pair_delay(void);
const std::string& standin_program(void);

// A listening socket on 127.0.0.1 at *port (0: any free port, then stored there); -1 on
// failure.
int standin_listen_loopback(int* port);

// `standin --session-child SERVICE STATE HOSTID DB PEERWAIT`: serves a session handed over by
// the group role. Each role notes the database path its children use and its peer wait
// (seconds) with standin_task_db. The group role starts standin_watch_drivers: a thread that
// marks failed, within a second or two, every started task whose driver died without ending it.
int standin_session_child(int argc, char** argv);
void standin_task_db(const std::string& path, int peer_wait);
void standin_watch_drivers(void);

// VALIDATE_PASSWORD, HOST_VALIDATE and USER_GETINFO for users logged in without a
// certificate (the main and the group role).
void standin_register_user_transactions(void);
// The user that the session's login check accepted (a session without a certificate); null
// for a host or an unchecked session.
const char* standin_session_user(PTRANS t, uint32_t cert);
// The user's id, 0 when the database has none.
uint32_t standin_user_id(const char* email);

// The album and file-type transactions of the group role, and `standin admin` commands on
// their tables (group users, filetype, album): true when a[0] names one of them, *status then
// holding the exit status.
void standin_register_album_transactions(void);
bool standin_admin_albums(const std::vector<std::string>& a, int* status);
// Album rights and notices (albums_rights.cpp): GROUP_USER_LIST, ALBUM_GET_RIGHTS,
// ALBUM_MODIFY_RIGHTS, ALBUM_LIST_USERS and ALBUM_NOTIFY of the group role; `standin admin
// album rights ALBUM USER V R W` (true when a names it, *status then holding the exit status);
// the RIGHTS and NOTIFIED lines of `album show`; and one right of a user on an album ("1" or
// "2"; which: "visible", "readable" or "writable"): his own record, else the album's default
// record, else "1".
void standin_register_album_rights(void);
bool standin_admin_album_rights(const std::vector<std::string>& a, int* status);
void standin_album_show_rights(int64_t album);
std::string standin_album_right(int64_t album, int64_t user, const char* which);
// The files of albums (albums_files.cpp): ALBUM_LIST_FILES and ALBUM_RCV_FILES of the group
// role; `standin admin album file ...` (true when a names it, *status then holding the exit
// status); the RCV lines (send orders) of `album show`.
void standin_register_album_files(void);
bool standin_admin_album_files(const std::vector<std::string>& a, int* status);
void standin_album_show_files(int64_t album);
// The friends' albums service (albums_subscribe.cpp): ALBUM_LIST_PER_USER (version 2),
// ALBUM_SUBSCRIBE, ALBUM_UNSUBSCRIBE and ALBUM_MODIFY_SUBSCRIPTION of the group role; the
// further settings of `album subscriber` (AGROUP=1|2, PATH=, TODOWNLOAD=N; false with *why for
// another one); the SUBSCRIPTION lines of `album show` (user, id, agroup, path, files to
// receive); and a member's PRIVACY (1 or 2) of `user set` (exit status).
void standin_register_album_subscriptions(void);
bool standin_subscriber_settings(int64_t album, int64_t user,
                                 const std::vector<std::pair<std::string, std::string>>& settings,
                                 std::string* why);
void standin_album_show_subscriptions(int64_t album);
int standin_privacy_set(const std::string& email, const std::string& value);
// `user set` fields of the album service (PSEUDO, FIRSTNAME, LASTNAME, PHOTO=@FILE): whether
// name is one, and its change for the user (exit status).
bool standin_profile_field(const std::string& name);
int standin_profile_set(const std::string& email, const std::string& name,
                        const std::string& value);
// The storage-device transactions of the group role, and `standin admin device ...`: true
// when a[0] is "device", *status then holding the exit status.
void standin_register_device_transactions(void);
bool standin_admin_devices(const std::vector<std::string>& a, int* status);
// The album synchronisation to devices (devices_synchro.cpp): DEV_ALBUM_SYNCHRO_LIST and
// DEV_ALBUM_SYNCHRO_MODIFY of the group role, registered with the device transactions; and
// `standin admin device sync DEVID ALBUM` (exit status; prints the pair's id).
void standin_register_device_synchro(void);
int standin_admin_device_sync(const std::vector<std::string>& a);
// The main daemon's own: HOST_LIST_PER_USER.
void standin_register_main_user_transactions(void);
// The main daemon's STORAGE_LIST for a user's session (storages_user.cpp), and the name of a
// storage (table storage_names) that it answers.
void standin_register_storage_list_user(void);
bool standin_storage_set_name(int64_t storage, const std::string& name);

// GROUP_GETINFO for users logged in without a certificate (the group role).
void standin_register_group_info(void);

// The restore jobs of the group role (JOB_LIST, JOB_GETINFO_MORE, DORV_RST_CANCEL on
// "serv_rstmaster"), the job record of a new restore task (its name and creation time), and
// `standin admin task set ID ...`: true when a names it, *status then holding the exit status.
void standin_register_job_transactions(void);
bool standin_job_created(int64_t task, const std::string& name);
bool standin_admin_jobs(const std::vector<std::string>& a, int* status);
// The elements of a recorded answer row whose second value is a list ("i4:0\tl:..."), each as
// its properties by name; none for any other row.
std::vector<std::map<std::string, std::string>> standin_answer_elements(const std::string& vals);

// One more service that the role's listener serves itself (connected mode), beside its own.
void standin_serve_also(const char* service);

// `standin admin --db FILE ...`: exit status 0, 1 or 2.
int standin_admin(int argc, char** argv);
// `standin admin --db FILE batch`: the commands of standard input, one a line, words
// separated by tabs; the status of the first that fails, else 0.
int standin_admin_batch(const std::string& db);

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

// A new random salt and the PBKDF2 hash of the password under it, in hex. false on failure.
bool standin_password_hash(const char* passwd, std::string* salt, std::string* hash);

// The host id of the peer's verified certificate, 0 when the peer presented none. (The
// connection refuses any header that claims another host id.)
uint32_t standin_peer_hostid(PTRANS ptrans);

// Answers a transaction with its last row: TRANS_OK, list and text.
int standin_answer_list(PTRANS ptrans, yb_list* list, const char* text);

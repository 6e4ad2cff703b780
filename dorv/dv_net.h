// This machine's identity and the servers it talks to, kept in files under the security folder
// of the application directory:
//   daemon             main daemon: DAEMON_HOSTID, DAEMON_HOSTNAME, DAEMON_PORT (read only)
//   groupid.<id>       cached group daemon: GRPDAEMON_HOSTNAME=, GRPDAEMON_PORT=,
//                      GRPDAEMON_HOSTID= (three lines in this order)
//   hostid             "CLIENT_HOSTID=<id>\n"
//   groupid            the group list, a record-list file (GROUPID, DEFAULT on the default
//                      group); old format: lines CLIENT_GROUPID=<id>
// The text files are read line by line ("name value" or "name=value", "#" comments). Writers
// replace a file through a temporary file renamed into place (mode 0600), so a failed write
// never destroys the previous copy. The main daemon item and the host id are read once per
// process and kept.
//
// Functions return 1 for success and 0 for failure (or a pointer and null, or 0 for ids).
#pragma once
#include <cstddef>
#include <cstdint>

struct yb_elem;
struct yb_list;

// Creates the module's mutex once; a failure is logged and the module goes on without it.
void init_dvnet(void);

// The main daemon item (kept for the process: callers must not free it), or null.
yb_elem* dorv_get_daemon(void);
// Asks the main daemon (CORE_GRPDAEMON_GETINFO on "serv_transcore") for the daemon of a group.
// With an e-mail the user logs in (TLS without the host certificate); without, the host
// certificate authenticates. A new element (yb_list_free_elem) with all properties of the
// group's record, or null with KELNO_XERROR_INVALID_GROUP or YB_CODE_KO on the error stack.
yb_elem* dorv_get_grpd_from_daemon(uint32_t groupid, const char* email, const char* passwd);
// The cached group daemon of a group: a new element (yb_list_free_elem), or null.
yb_elem* dorv_get_grpd(uint32_t groupid);
// Writes the cache of a group from the element's GRPDAEMON_HOSTNAME, GRPDAEMON_PORT and
// GRPDAEMON_HOSTID; values holding a line break, '#' or a control character are refused.
int dorv_set_grpd(uint32_t groupid, yb_elem* grpd);

// Replaces the file at path (in the security folder, made with mode 0700 when missing) with
// len bytes: written to a temporary file of mode 0600 beside it and renamed into place, so a
// failure never destroys the previous copy. 1/0.
int dorv_replace_secret_file(const char* path, const void* bytes, size_t len);

// This machine's host id (file, else the preference CLIENT_HOSTID), 0 when unknown.
uint32_t dorv_get_hostid(void);
// Writes the host id file; the id kept by this process does not change.
int dorv_set_hostid(uint32_t hostid);

// The group list: a new list (yb_list_del), or null.
yb_list* dorv_get_groupid_list(void);
// The group list read from the old text format, or null.
yb_list* dorv_get_groupid_list_for_compatibility(void);
// Id of the group carrying DEFAULT (whatever its value), 0 when none.
uint32_t dorv_get_groupid_default(void);
// Writes the group list file.
int dorv_set_groupid(yb_list* list);

// Key file names inside the security folder: the preference (KELNO_KEY_FILE, KELNO_CA_FILE,
// KELNO_DH_FILE) when set, else "client.pem", "ca_list.pem", "dhparam.pem". Not to be freed.
const char* dorv_get_hostkey(void);
const char* dorv_get_authkey(void);
const char* dorv_get_dhkey(void);
// Path of the host key file; a new text (yb_free), or null.
char* dorv_get_hostkey_file(void);

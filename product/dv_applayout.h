// Who may use which part of the application folder. The service runs as root; the graphical
// programs run as a desktop user who is a member of the administering group (the preference
// KELNO_GROUP, "kelno" by default). The group owns what the windows need: the application
// folder itself (0750, so that they reach the programs and their folders), and conf/, log/,
// temp/, temp/updates/ and security/ (2770: set-group-id, so what anyone makes there stays
// the group's). Others get nothing. Files that the windows read (settings, identity, the
// host certificate) are made 0640 or 0660 in those folders; a key no window needs stays 0600.
#pragma once
#include <sys/types.h>


#include <cstddef>

// The folders of the application folder and the files in them that the windows read, named
// once: the path builders (dorv_*_file, dorv_get_*key) and the tables below take them.
#define DORV_DIR_CONF "conf"
#define DORV_DIR_TEMP "temp"
#define DORV_DIR_UPDATES DORV_DIR_TEMP "/updates"
// The TLS session cache (net/yb_ssl.h): root's alone, the service's sessions; the windows, which
// cannot have its key, keep none.
#define DORV_DIR_SESSIONS DORV_DIR_TEMP "/sessions"
#define DORV_DIR_SECURITY "security"
#define DORV_FILE_HOSTID "hostid"
#define DORV_FILE_DAEMON "daemon"
#define DORV_FILE_GROUPID "groupid"    // also its group daemons' caches, groupid.<id>
#define DORV_FILE_HOSTKEY "client.pem"  // the host certificate and key (KELNO_KEY_FILE)
#define DORV_FILE_AUTHKEY "ca_list.pem" // the certificate authorities (KELNO_CA_FILE)
#define DORV_FILE_DHKEY "dhparam.pem"   // the Diffie-Hellman parameters (KELNO_DH_FILE)

struct dorv_layout_entry {
    const char* name;  // under the application folder; "" is the folder itself
    mode_t mode;       // with the group
    mode_t alone;      // when the group does not exist: root's alone
};

// The table, ended by an entry with a null name. An entry whose mode gives the group nothing is
// the service's alone (the session cache): made root's again whoever made it, and no concern of
// the windows.
extern const dorv_layout_entry dorv_app_layout_table[];

// The files of the table's folders that the windows use when another program (the package's
// installer, the service, an older version that ran them as root) made them: the layout gives
// each one that exists the group and the group's bits (read, or read and write for the windows'
// own logs); a name ending in '*' stands for every file it begins. Ended by a null name.
struct dorv_shared_file {
    const char* name;
    mode_t group_bits;
};
extern const dorv_shared_file dorv_app_shared_files[];

// The name of the administering group: the preference KELNO_GROUP, else "kelno".
const char* dorv_app_group_name(void);

// Its id: 1 with *gid, 0 when the group does not exist.
int dorv_app_group(gid_t* gid);

// Applies the table to the application folder app (root only: the service at its start,
// `dorvserv -install` and `dorvserv -layout`): each folder made when missing, owned by this
// process's user and the group, given its mode on its descriptor, never through a link; then
// the shared files get the group's read, on their descriptors (a link, a file of another kind
// or one with other hard links is left as it is). Without the group the folders are root's
// alone and the windows only run as root. 1, or 0 with the reason logged.
int dorv_app_layout(const char* app);

// Whether this process may run a graphical program on app: root may; another user must reach
// the folders of the table (as a member of the group that owns them). 1; or 0 with a message
// into msg, nothing of the folders read: a folder that does not exist is named as missing; a
// member of the folder's group is told the folder is not laid out, one listed in the group
// but not in this session to log in again, anyone else which group to join and how.
int dorv_app_usable(const char* app, char* msg, size_t size);

// The mode of a new file at path that the windows read (settings, identity, the host
// certificate): 0640 when its folder is a group folder of the table (set-group-id), else 0600.
mode_t dorv_app_shared_mode(const char* path);

// dorv_app_usable for a graphical program's start: 1, or 0 with "program: message" on the
// standard error stream and the message into msg (size bytes) when msg is given.
int dorv_app_check_start(const char* app, const char* program, char* msg = nullptr,
                         size_t size = 0);

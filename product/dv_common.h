// Product layer, common part: the application directory and the program folder, the
// version banner and usage text of the common options, the full path of every file the
// programs share (lock bases, pid files, lists, identity files), and host-policy editing.
#pragma once

// Version of the product, printed by the banner as "major.minor-release".
extern const int _dorv_version_major;
extern const int _dorv_version_minor;
extern const int _dorv_release;

// Banner lines printed before the version; ended by an empty text.
extern const char* dorv_header[];

// Usage lines of the program, one per entry, ended by an empty text. A program defines its
// own array with this name; without one, the library's empty array is used:
//     const char* usage[] = {"usage: taskwright GROUP MODE", ""};
extern const char* usage[];

// Reads the value `name` of the installation key into buf (size bytes with the zero).
// The buffer, or NULL.
char* dorv_GetRegistryValue(const char* name, char* buf, int size);

// Application directory: the one already recorded, else $KELNODIR, else the registry value
// PATH, else /opt/kelno; without a trailing separator, recorded for the whole process on
// first use. Owned by the library; NULL only when it cannot be recorded.
const char* dorv_app_dir(void);

// Program folder name: "bin_debug" when the preference KELNO_DEBUG is set, else "bin";
// recorded with set_bin_dir. Owned by the library; NULL when it cannot be recorded.
const char* dorv_bin_dir(void);
int set_bin_dir(const char* name);
// The recorded program folder name, NULL before dorv_bin_dir or set_bin_dir.
const char* get_bin_dir(void);

// Constants this client sends to the servers.
int dorv_get_osid(void);
int dorv_get_arch(void);
int dorv_get_hosttype(void);

// Banner and usage on standard output, flushed line by line.
void dorv_print_header(void);
void dorv_print_version(void);
void dorv_print_usage(void);
// -v: header then version.
void app_print_version(void);
// -h, -u: the usage lines.
void app_print_usage(void);

// Creates <app dir>/temp with its parents; 1/0.
int create_dorv_tempdir(void);

// Path builders: new strings under the application directory, released with yb_free;
// NULL when out of memory. Lock names are bases that the lock functions extend with ".lck".
// Builders of files in temp (and dorv_storage_listfile) create the temp folder first.
char* dorv_emergency_port_lockfile(void);
char* dorv_emergency_port_file(void);
// The mappings this host made on a gateway and could not remove (conf/upnpleft, temp/upnpleft.lck).
char* dorv_upnp_left_lockfile(void);
char* dorv_upnp_left_file(void);
// A connector's request that the NAT type be measured again (temp/natrecheck): it exists or not.
char* dorv_nat_recheck_file(void);
char* dorv_launchwright_lockfile(void);
char* dorv_launchwright_pidfile(void);
// The bare name "launchwright.pipe"; its folder is the platform layer's choice.
char* dorv_launchwright_namedpipe(void);
char* dorv_upgrade_lockfile(void);
char* dorv_upgrade_pidfile(void);
char* dorv_traymon_lockfile(void);
char* dorv_traymon_pidfile(void);
char* dorv_storage_lockfile(void);
char* dorv_storage_listfile(void);
char* dorv_storage_groupfile(unsigned int groupid);
char* dorv_album_lockfile(void);
char* dorv_album_listfile(void);
// The lock of the receipts under received_files: the check of a name's group, its record and
// the file's rename into place are one step under it.
char* dorv_received_lockfile(void);
// The folders of the albums this host publishes (dv_published.h) and the lock of its writers.
char* dorv_published_lockfile(void);
char* dorv_published_listfile(void);
char* dorv_kelnopref_lockfile(void);
char* dorv_kelnopref_file(void);
char* dorv_kelnopref_locktempfile(void);
char* dorv_kelnopref_tempfile(void);
char* dorv_groupid_lockfile(void);
char* dorv_groupid_file(void);
char* dorv_daemon_lockfile(void);
char* dorv_daemon_file(void);
char* dorv_hostid_lockfile(void);
char* dorv_hostid_file(void);
// The root folder of a storage record's path: the path itself, or <appdir>/storage when it is
// empty, runs of '/' collapsed. NULL (logged) when a record's path is relative or has a ".."
// component: it may never name a folder elsewhere. Caller frees.
char* dorv_storage_root(const char* record_path);
// The block folder of a storage: <storage root>/backup/<groupid %x>/<storageid %x>, by the same
// rule. NULL when the path is refused. Caller frees.
char* dorv_storage_block_dir(const char* record_path, unsigned groupid, unsigned storageid);
char* dorv_cryptkey_lockfile(void);
// The content key file: security/ + the preference CLIENT_CRYPTKEY_FILE (one file name), else
// security/client_key.pem; NULL (logged) when the preference is not a single file name.
char* dorv_cryptkey_file(void);
char* dorv_dispenser_lockfile(unsigned int number);
char* dorv_trysthub_lockfile(void);
char* dorv_headplanner_lockfile(void);
char* dorv_headplanner_pidfile(void);
char* dorv_scheduler_lockfile(unsigned int number);
char* dorv_scheduler_pidfile(unsigned int number);
char* dorv_gui_lockfile(void);
char* dorv_gui_listfile(void);

// Host policies: items ended by ';' — a decimal host id (included), "-" and an id
// (excluded), "0" (every host), "u" (the user) and "-u" (the user excluded). Blanks and '-'
// may precede an item; any '-' among them makes it an exclusion.

// Parses one item. A host item sets *hostid and *include (include may be NULL); a user
// item leaves *hostid unchanged. 0 for a missing, empty or malformed item.
int hostpolicy_hostid(const char* item, unsigned int* hostid, int* include);
// hostpolicy_hostid on the first item of the policy; 0 when it has none.
int hostpolicy_first_hostid(const char* policy, unsigned int* hostid, int* include);
// The editors replace *policy (a yb_malloc'ed text, or NULL for an empty policy) by the
// edited text; 1, or 0 when the policy cannot be processed (it is then left as it was).
int hostpolicy_add_hostid(char** policy, unsigned int hostid);
int hostpolicy_del_hostid(char** policy, unsigned int hostid);
int hostpolicy_add_user(char** policy);
// 1 when the policy includes the user, else 0.
int hostpolicy_has_user(const char* policy);

// The update engine of kelnoupdater: asks the main daemon which package is current for this
// kind of client (PACKAGE_GETINFO) and where the packages are (FTP_GET_LIST), downloads the
// package by anonymous FTP into the download folder, verifies it and starts its installer.
//
// One process-wide state: package_check_1 runs once on the GUI thread; the three steps
// package_check_2_1 (locate), package_check_2_2 (download and verify) and package_check_2_3
// (install) each run on a worker thread, strictly one after the other, so the state needs no
// lock. Every function returns 1 for success and 0 for failure.
//
// Downloaded code runs only once the main daemon vouched for it: its answer is read over TLS
// with the daemon's certificate verified, and the file must match the announced SHA-1 (and
// SHA-256 when announced) and size before it is kept, and again right before it is started, on
// a copy in a private folder that no other user can change: that copy is what runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct yb_list;

// The package the main daemon offers.
struct yb_package {
    uint8_t release;
    uint8_t major;
    uint16_t minor;
    char* file;         // plain file name, the same on the FTP server and on disk
    char* hash;         // SHA-1, 40 lowercase hex digits
    uint64_t size;      // bytes
    char* info;         // UTF-8 text shown once the download has succeeded
    uint8_t level;      // must be present; not used further
    char* hash_sha256;  // optional SHA-256, 64 lowercase hex digits; null when not announced
};

// Download failure codes (download_error).
enum {
    UPGRADE_DL_UNKNOWN = 0,
    UPGRADE_DL_CONNECT = 1,   // no server accepted an FTP connection
    UPGRADE_DL_TRANSFER = 2,  // the transfer from the first accepting server failed
    UPGRADE_DL_LOCAL = 3,     // the local file or its folder cannot be used, or not digested
    UPGRADE_DL_CONTENT = 4,   // a digest differs
    UPGRADE_DL_SIZE = 5,      // the size differs
};

extern yb_package package_info;
extern yb_list* ftp_servers;
extern char* temp_dir;
extern char* package_path;
extern int package_present;
extern int download_error;
extern int progress_percent;

// Receiver of the download's progress, called on the download thread with the percentage
// (0 to 100) and a sequence number that grows with every report.
typedef void (*upgrade_progress_hook)(int percent, unsigned seq);
void upgrade_set_progress_hook(upgrade_progress_hook hook);

int load_prefs(void);
int package_getinfo(yb_package* info);
// Reads the main daemon's PACKAGE_GETINFO answer list into info (empty on entry): RELEAS,
// MAJOR, MINOR, FILE, HASH, SIZE, INFO and LEVEL required (numbers in decimal digits within
// their field), HASH_SHA256 optional. 1; 0 with info left empty when one is missing or bad.
int upgrade_package_from_list(yb_list* list, yb_package* info);
int package_check_version(const yb_package* info, int* update);
yb_list* get_ftp_servers(void);
// The list of a main daemon's answer row that reports success (result 0, the list, a text),
// taken out of the row (its slot emptied); null for any other row, which stays the caller's.
yb_list* upgrade_answer_list(int count, void** values, int* types);
// The FTP servers of an FTP_GET_LIST answer in the order the download tries them: each
// element's FTP_IPADDR (an element without one is skipped).
std::vector<std::string> upgrade_ftp_addresses(yb_list* servers);
int package_check_1(int* update);
int package_available(const yb_package* info, char** path, int* present);
int package_download(const yb_package* info, const char* path, int* error);
int ratio_callback(int percent);
int package_install(const yb_package* info, const char* path);
int start_install(const char* path);
int package_check_2_1(void);
int package_check_2_2(void);
int package_check_2_3(void);

// A package file name the updater accepts: letters, digits, '.', '_', '+', '-', 1 to 255
// bytes, not starting with '.'.
bool upgrade_plain_name(const char* name);
// Removes the part files (".NAME.part-PID") of processes that no longer run from folder.
void upgrade_remove_stale_parts(const char* folder);
// Removes the private folders of installer copies ("kelno-install-PID.XXXXXX", this user's)
// whose updater no longer runs.
void upgrade_remove_stale_installs(void);

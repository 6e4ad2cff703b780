#include "update_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dv_common.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_ftp.h"
#include "yb_gDorv.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_process.h"
#include "yb_trans.h"
#include "yb_waits.h"

yb_package package_info = {};
yb_list* ftp_servers = nullptr;
char* temp_dir = nullptr;
char* package_path = nullptr;
int package_present = 0;
int download_error = 0;
int progress_percent = 0;

namespace {

// The download folder under the application folder: the administering group's, set-group-id
// and sticky, so that a package there can be renamed or removed by its owner alone.
constexpr const char* kDefaultTempDir = "temp/updates";
// How a desktop user's updater has the package's installer run as root: the desktop's standard
// elevation (the preference UPGRADE_ELEVATE, a program's absolute path), never the window.
constexpr const char* kDefaultElevate = "/usr/bin/pkexec";
// The installer's parameters: a silent install without a restart.
constexpr const char* kInstallerParameters = "/s /v\"/qn /norestart\"";
constexpr int kDefaultFtpPort = 21;
// What a mirror that stops answering or sending costs the download before the next mirror is
// tried: the bound of every wait on the mirror from the connect to the package's last byte, put
// ahead again by every bytes of the package that arrive, so that a slow download that moves is
// never cut.
constexpr int kMirrorStallSeconds = YB_WAIT_MIRROR_STALL;

std::atomic<upgrade_progress_hook> g_progress_hook{nullptr};
std::atomic<unsigned> g_progress_seq{0};
int g_ftp_port = kDefaultFtpPort;
// Read with the other preferences on the main thread: the install step's thread sees the
// preference files only, not the environment.
std::string g_elevate = kDefaultElevate;

void free_text(char** p) {
    if (*p) yb_free(*p);
    *p = nullptr;
}

void clear_package(yb_package* info) {
    free_text(&info->file);
    free_text(&info->hash);
    free_text(&info->info);
    free_text(&info->hash_sha256);
    *info = yb_package{};
}

// Decimal digits only, at most max.
bool parse_number(const char* text, uint64_t max, uint64_t* out) {
    if (!text || !*text || strlen(text) > 20) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (v > max) return false;
    *out = v;
    return true;
}

// A single folder name for the download folder.
bool single_folder_name(const char* name) {
    return name && *name && strlen(name) <= 255 && !strchr(name, '/') && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

// A relative folder of the application folder: names joined by '/', none empty, "." or "..".
bool app_folder_name(const char* name) {
    if (!name || !*name || strlen(name) > 1023) return false;
    std::string rest = name;
    for (size_t at = 0;;) {
        const size_t slash = rest.find('/', at);
        const std::string part = rest.substr(at, slash == std::string::npos ? slash : slash - at);
        if (!single_folder_name(part.c_str())) return false;
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}

// Sends a transaction to the main daemon and reads its one answer row: the list of a
// (0, list, text) answer, which the caller frees; null on any failure. The answer is trusted
// only from the daemon whose certificate the CA list vouches for, with the daemon's host id.
yb_list* ask_main_daemon(const char* name, int count, void** values, int* types) {
    const uint32_t hostid = yb_gDorv::get_daemon_hostid();
    const char* host = yb_gDorv::get_daemon_hostname();
    const uint32_t port = yb_gDorv::get_daemon_port();
    if (!hostid || !host || !*host || !port || port > 65535) {
        // Without the daemon's host id any certificate of the CA would be taken for it.
        YB_LOG(1, "No main daemon address: can't send %s", name);
        return nullptr;
    }
    PTRANS t = yb_trans_exec2(hostid, host, nullptr, static_cast<int>(port), "serv_transcore",
                              "unused", "unused", YB_CONN_SSL, name, 1, count, values, types, 1);
    if (!t) {
        YB_LOG(1, "Error sending transaction %s", name);
        return nullptr;
    }
    yb_trans_args row;
    int last = 0;
    yb_list* answer = nullptr;
    if (!row.read(t, &last)) {
        YB_LOG(1, "Error reading transaction %s", name);
    } else {
        answer = upgrade_answer_list(row.count, row.values, row.types);
        if (!answer) YB_LOG(1, "Transaction %s failed", name);
    }
    yb_trans_close(t);
    return answer;
}

// The lowercase hex digest of the bytes of fd from its start; empty on failure.
std::string fd_digest(int fd, const char* algorithm) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lseek(fd, 0, SEEK_SET) != 0 || !digest_stream(fd, md, &len, 0, algorithm)) return "";
    char* text = yb_convert_block2string(md, static_cast<int>(len));
    if (!text) return "";
    std::string out = text;
    yb_free(text);
    return out;
}

// Checks an open package file against the record: SHA-1 (exact text), SHA-256 when announced,
// and the 64-bit size. 1, or 0 with the failure code.
int verify_fd(int fd, const yb_package* info, const char* path, int* code) {
    const std::string sha1 = fd_digest(fd, "sha1");
    if (sha1.empty()) {
        YB_LOG(1, "Failed to open compute checksum for file %s: %s", path, strerror(errno));
        *code = UPGRADE_DL_LOCAL;
        return 0;
    }
    YB_LOG(5, "digest is %s for file %s", sha1.c_str(), path);
    if (!info->hash || sha1 != info->hash) {
        YB_LOG(1, "Bad checksum for file %s ", path);
        *code = UPGRADE_DL_CONTENT;
        return 0;
    }
    if (info->hash_sha256) {
        const std::string sha256 = fd_digest(fd, "sha256");
        if (sha256.empty()) {
            YB_LOG(1, "Failed to open compute checksum for file %s: %s", path, strerror(errno));
            *code = UPGRADE_DL_LOCAL;
            return 0;
        }
        if (sha256 != info->hash_sha256) {
            YB_LOG(1, "Bad SHA-256 checksum for file %s ", path);
            *code = UPGRADE_DL_CONTENT;
            return 0;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        YB_LOG(1, "Can't retreive stat structure for file %s ", path);
        *code = UPGRADE_DL_SIZE;
        return 0;
    }
    if (static_cast<uint64_t>(st.st_size) != info->size) {
        YB_LOG(1, "Bad file size for file %s ", path);
        *code = UPGRADE_DL_SIZE;
        return 0;
    }
    return 1;
}

// Opens an existing package file for reading: never through a link, a regular file of ours
// that nobody else may write. -1 when it is none of these.
int open_own_file(const char* path) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        YB_LOG(1, "Refusing %s: not a regular file of ours that only we may write", path);
        close(fd);
        return -1;
    }
    return fd;
}

// What is checked is what runs: the package is copied into a folder of this user's own (0700,
// "kelno-install-PID.XXXXXX") that no other user can change, checked there and that copy is
// started or handed to the elevation. The folder is made in the first of the user's runtime
// folder, TMPDIR and /tmp that is held on its whole path from "/" (see held_path). The download folder is
// not one: temp/ is the administering group's to write, and another member could rename
// temp/updates and put a file of theirs at the package's path.
constexpr const char* kInstallPrefix = "kelno-install-";

// Every folder from "/" down to path (absolute) is reached without a link, belongs to root or
// to this user, and is writable by no one else unless sticky (then only an entry's owner may
// rename or remove it): no other user can change what the path names.
bool held_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    // O_PATH: a folder the user may pass but not list (0711) is reached and looked at too.
    int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 1;
    for (;;) {
        struct stat st {};
        const bool held = dir >= 0 && fstat(dir, &st) == 0 &&
                          (st.st_uid == 0 || st.st_uid == geteuid()) &&
                          (!(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX));
        if (!held || at >= path.size()) {
            if (dir >= 0) close(dir);
            return held;
        }
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        const int next =
            part == ".." ? -1 : openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
}

// The folders a private copy may be made in, first choice first; read with the other
// preferences on the main thread (the environment is among them there).
std::vector<std::string> g_install_bases{"/tmp"};

void read_install_bases() {
    g_install_bases.clear();
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* dir = getpref(name);
        if (dir && dir[0] == '/') g_install_bases.emplace_back(dir);
    }
    g_install_bases.emplace_back("/tmp");
}

const std::vector<std::string>& install_bases() {
    return g_install_bases;
}

// Removes the private folder dir and the copy name in it.
void remove_private(const std::string& dir, const std::string& name) {
    if (!name.empty()) unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

// Copies the open package from into a fresh private folder as name: the copy's descriptor
// (read and write) with *dir set to its folder, or -1 (the reason logged).
int private_copy(int from, const char* name, std::string* dir) {
    for (const std::string& base : install_bases()) {
        if (!held_path(base)) {
            YB_LOG(3, "Not a folder held from '/': %s", base.c_str());
            continue;
        }
        std::string tmpl =
            base + "/" + kInstallPrefix + std::to_string(static_cast<unsigned>(getpid())) + ".XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            YB_LOG(1, "Can't make a private folder in %s: %s", base.c_str(), strerror(errno));
            continue;
        }
        *dir = tmpl;
        const int out = open((tmpl + "/" + name).c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        bool ok = out >= 0 && lseek(from, 0, SEEK_SET) == 0;
        char buf[65536];
        while (ok) {
            const ssize_t n = read(from, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = yb_file_write_all(out, buf, static_cast<size_t>(n)) != 0;
        }
        if (ok) return out;
        YB_LOG(1, "Can't copy the package into %s: %s", tmpl.c_str(), strerror(errno));
        if (out >= 0) close(out);
        remove_private(tmpl, name);
    }
    return -1;
}

// The download folder of the path: made 0700 when missing; an existing one must be a folder of
// ours or root's that nobody else may write (else a stranger could swap the file before it
// runs), or the group's folder of the layout, which is sticky: there only the package's owner
// may rename or remove it.
bool usable_folder(const char* path, std::string* folder) {
    const char* slash = strrchr(path, '/');
    if (!slash || slash == path) return false;
    folder->assign(path, static_cast<size_t>(slash - path));
    if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) {
        YB_LOG(1, "Can't create the folder %s: %s", folder->c_str(), strerror(errno));
        return false;
    }
    struct stat st;
    if (lstat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH) ||
        ((st.st_mode & S_IWGRP) && !(st.st_mode & S_ISVTX))) {
        YB_LOG(1, "Refusing the download folder %s: not a folder of ours that only we may write",
               folder->c_str());
        return false;
    }
    return true;
}

// Fetches the package into the part file fd and checks it: each server of the list in turn
// until one gives the announced package (a mirror that refuses the connection, lacks the file,
// gives another one or stalls leaves the part file empty for the next). The last failure's
// error.
int fetch(const yb_package* info, int fd, const char* path, int* error) {
    *error = UPGRADE_DL_CONNECT;
    for (const std::string& server : upgrade_ftp_addresses(ftp_servers)) {
        const char* address = server.c_str();
        YB_LOG(5, "Got FTP_SERVER '%s'", address);
        PFTP ftp =
            yb_ftp_initialise_bounded(address, g_ftp_port, "anonymous", "", kMirrorStallSeconds);
        if (!ftp) {
            YB_LOG(1, "Failed to connect the ftp server %s", address);
            continue;
        }
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
            YB_LOG(1, "Can't empty the part file: %s", strerror(errno));
            yb_ftp_close(ftp);
            *error = UPGRADE_DL_LOCAL;
            return 0;
        }
        // The announced size bounds the transfer: plain FTP can be tampered with on the way.
        const int got = yb_ftp_get_fd(ftp, info->file, fd, info->size, ratio_callback);
        yb_ftp_close(ftp);
        if (!got) {
            YB_LOG(1, "Failed to retreive file %s from ftp server %s", info->file, address);
            *error = UPGRADE_DL_TRANSFER;
            continue;
        }
        if (verify_fd(fd, info, path, error)) return 1;
        YB_LOG(1, "The file %s of ftp server %s is not the announced package", info->file, address);
    }
    return 0;
}

}  // namespace

void upgrade_set_progress_hook(upgrade_progress_hook hook) {
    g_progress_hook = hook;
}

bool upgrade_plain_name(const char* name) {
    if (!name || !*name || name[0] == '.') return false;
    size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' || c == '-';
        if (!ok || n >= 255) return false;
    }
    return true;
}

void upgrade_remove_stale_installs(void) {
    for (const std::string& base : install_bases()) {
        DIR* d = opendir(base.c_str());
        if (!d) continue;
        const size_t plen = strlen(kInstallPrefix);
        while (struct dirent* ent = readdir(d)) {
            const char* name = ent->d_name;
            if (strncmp(name, kInstallPrefix, plen) != 0) continue;
            const char* dot = strchr(name + plen, '.');
            uint64_t pid = 0;
            if (!dot || !parse_number(std::string(name + plen, dot).c_str(), INT32_MAX, &pid) ||
                pid == 0 || static_cast<int>(pid) == static_cast<int>(getpid()) ||
                NTkill(static_cast<int>(pid), 0) == 0)
                continue;
            const std::string dir = base + "/" + name;
            // Opened by its descriptor without following a link, then checked on that
            // descriptor: a link swapped in at the name is never entered.
            const int fd = openat(dirfd(d), name,
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st;
            DIR* inner = nullptr;
            if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
                !(inner = fdopendir(fd))) {
                close(fd);
                continue;
            }
            // Its one file, then the folder itself.
            while (struct dirent* f = readdir(inner))
                if (strcmp(f->d_name, ".") != 0 && strcmp(f->d_name, "..") != 0)
                    unlinkat(dirfd(inner), f->d_name, 0);
            closedir(inner);
            YB_LOG(3, "Removing the installer copy %s of a process that no longer runs", dir.c_str());
            unlinkat(dirfd(d), name, AT_REMOVEDIR);
        }
        closedir(d);
    }
}

void upgrade_remove_stale_parts(const char* folder) {
    DIR* d = folder ? opendir(folder) : nullptr;
    if (!d) return;
    const int me = static_cast<int>(getpid());
    while (struct dirent* ent = readdir(d)) {
        const char* name = ent->d_name;
        const char* mark = name[0] == '.' ? strstr(name, ".part-") : nullptr;
        if (!mark) continue;
        const char* digits = mark + 6;
        uint64_t pid = 0;
        if (!parse_number(digits, INT32_MAX, &pid) || pid == 0) continue;
        if (static_cast<int>(pid) == me || NTkill(static_cast<int>(pid), 0) == 0) continue;
        const std::string path = std::string(folder) + "/" + name;
        struct stat st;
        if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        YB_LOG(3, "Removing the part file %s of a process that no longer runs", path.c_str());
        unlinkat(dirfd(d), name, 0);
    }
    closedir(d);
}

int load_prefs(void) {
    free_text(&temp_dir);
    const char* v = getpref("TRAYMON_TEMPDIR");
    if (!v) {
        YB_LOG(3, "Failed to load TRAYMON_TEMPDIR");
    } else if (!app_folder_name(v)) {
        YB_LOG(1, "TRAYMON_TEMPDIR '%s' is not a folder of the application folder: using %s", v,
               kDefaultTempDir);
        v = nullptr;
    }
    temp_dir = yb_mem_copy(v ? v : kDefaultTempDir);
    const char* elevate = getpref("UPGRADE_ELEVATE");
    g_elevate = elevate && *elevate ? elevate : kDefaultElevate;
    read_install_bases();
    g_ftp_port = kDefaultFtpPort;
    uint64_t port = 0;
    const char* p = getpref("UPGRADE_FTP_PORT");
    if (p && parse_number(p, 65535, &port) && port > 0)
        g_ftp_port = static_cast<int>(port);
    else if (p)
        YB_LOG(1, "Bad UPGRADE_FTP_PORT '%s': using %d", p, kDefaultFtpPort);
    return 1;
}

int package_getinfo(yb_package* info) {
    if (!info) {
        YB_BADEND(1);
        return 0;
    }
    uint8_t one = 1, arch = static_cast<uint8_t>(dorv_get_arch()),
            osid = static_cast<uint8_t>(dorv_get_osid());
    void* values[3] = {&one, &arch, &osid};
    int types[3] = {YB_UINT1, YB_UINT1, YB_UINT1};
    yb_list* list = ask_main_daemon("PACKAGE_GETINFO", 3, values, types);
    if (!list) return 0;
    yb_list_display(list, "Info", 0);
    const int ok = upgrade_package_from_list(list, info);
    yb_list_del(list);
    return ok;
}

int upgrade_package_from_list(yb_list* list, yb_package* info) {
    if (!list || !info) {
        YB_BADEND(1);
        return 0;
    }
    int ok = 0;
    uint64_t n = 0;
    auto number = [&](const char* name, uint64_t max) {
        if (parse_number(yb_list_getlprop(list, name), max, &n)) return true;
        YB_LOG(1, "Failed to load %s", name);
        return false;
    };
    auto text = [&](const char* name, char** out) {
        const char* v = yb_list_getlprop(list, name);
        if (!v || !(*out = yb_mem_copy(v))) {
            YB_LOG(1, "Failed to load %s", name);
            return false;
        }
        return true;
    };
    do {
        if (!number("RELEAS", UINT8_MAX)) break;
        info->release = static_cast<uint8_t>(n);
        if (!number("MAJOR", UINT8_MAX)) break;
        info->major = static_cast<uint8_t>(n);
        if (!number("MINOR", UINT16_MAX)) break;
        info->minor = static_cast<uint16_t>(n);
        if (!text("FILE", &info->file) || !text("HASH", &info->hash)) break;
        if (!number("SIZE", UINT64_MAX)) break;
        info->size = n;
        if (!text("INFO", &info->info)) break;
        if (!number("LEVEL", UINT8_MAX)) break;
        info->level = static_cast<uint8_t>(n);
        if (yb_list_getlprop(list, "HASH_SHA256") && !text("HASH_SHA256", &info->hash_sha256))
            break;
        ok = 1;
    } while (false);
    // A half-read answer leaves nothing behind.
    if (!ok) clear_package(info);
    return ok;
}

int package_check_version(const yb_package* info, int* update) {
    if (!info || !update) {
        YB_BADEND(1);
        return 0;
    }
    *update = 0;
    const int cur[3] = {_dorv_version_major, _dorv_version_minor, _dorv_release};
    const int pkg[3] = {info->major, info->minor, info->release};
    YB_LOG(3, "Current %d_%d_%d new %d_%d_%d", cur[0], cur[1], cur[2], pkg[0], pkg[1], pkg[2]);
    *update = std::lexicographical_compare(cur, cur + 3, pkg, pkg + 3) ? 1 : 0;
    return 1;
}

yb_list* upgrade_answer_list(int count, void** values, int* types) {
    if (!values || !types) return nullptr;
    if (count == 2) {
        YB_LOG(1, "Connexion error to the main daemon");
        return nullptr;
    }
    if (count != 3) {
        YB_LOG(1, "Bad number of argument");
        return nullptr;
    }
    if (types[0] != YB_INT4 || types[1] != YB_LIST || types[2] != YB_PCHAR || !values[0] || !values[1]) {
        YB_LOG(1, "Bad type of argument");
        return nullptr;
    }
    if (*static_cast<int32_t*>(values[0]) != 0) return nullptr;
    auto* answer = static_cast<yb_list*>(values[1]);
    values[1] = nullptr;
    return answer;
}

std::vector<std::string> upgrade_ftp_addresses(yb_list* servers) {
    std::vector<std::string> out;
    for (PELEM e = servers ? servers->phead : nullptr; e; e = e->pnext) {
        const char* address = yb_list_getprop(e, "FTP_IPADDR");
        if (!address) {
            YB_LOG(1, "Failed to get propname FTP_IPADDR");
            yb_list_displayelem(e, 0);
            continue;
        }
        out.push_back(address);
    }
    return out;
}

yb_list* get_ftp_servers(void) {
    yb_list* list = ask_main_daemon("FTP_GET_LIST", 0, nullptr, nullptr);
    if (list) yb_list_display(list, "FTP SERVERS:", 0);
    return list;
}

int package_check_1(int* update) {
    if (!update) {
        YB_BADEND(1);
        return 0;
    }
    *update = 0;
    load_prefs();
    const char* app = dorv_app_dir();
    if (app) upgrade_remove_stale_parts((std::string(app) + "/" + temp_dir).c_str());
    upgrade_remove_stale_installs();
    clear_package(&package_info);
    if (!package_getinfo(&package_info)) {
        YB_LOG(1, "Failed to retreive package information");
        return 0;
    }
    if (!package_check_version(&package_info, update)) {
        YB_LOG(1, "Failed to check package version");
        return 0;
    }
    if (!*update) {
        YB_LOG(3, "No update available => nothing to do");
        return 1;
    }
    if (ftp_servers) yb_list_del(ftp_servers);
    ftp_servers = get_ftp_servers();
    if (!ftp_servers) {
        YB_LOG(1, "Failed to retreive ftp server list");
        *update = 0;
        return 0;
    }
    return 1;
}

int package_available(const yb_package* info, char** path, int* present) {
    if (!info || !path || !present || !info->file) {
        YB_BADEND(1);
        return 0;
    }
    // The name is joined to the download folder: only a plain name stays inside it.
    if (!upgrade_plain_name(info->file)) {
        YB_LOG(1, "Refusing the package file name '%s'", info->file);
        return 0;
    }
    const char* app = dorv_app_dir();
    if (!app || !temp_dir) {
        YB_BADEND(1);
        return 0;
    }
    char buf[1024];
    const int len = snprintf(buf, sizeof buf, "%s%c%s%c%s", app, '/', temp_dir, '/', info->file);
    if (len < 0 || len >= static_cast<int>(sizeof buf)) {
        YB_LOG(1, "Package path too long");
        return 0;
    }
    free_text(path);
    *path = yb_mem_copy(buf);
    if (!*path) return 0;
    *present = 0;
    struct stat st;
    if (lstat(buf, &st) == 0) {
        *present = 1;
        YB_LOG(3, "Package '%s' has been downloaded already", buf);
    }
    return 1;
}

int package_download(const yb_package* info, const char* path, int* error) {
    if (!ftp_servers || !info || !path || !error || !info->file) {
        YB_BADEND(1);
        return 0;
    }
    std::string folder;
    if (!usable_folder(path, &folder)) {
        *error = UPGRADE_DL_LOCAL;
        return 0;
    }
    // The transfer goes to a part file of this process, renamed to the package's name only once
    // it passed every check, so that no half or rejected file is ever taken for the package.
    const std::string part =
        folder + "/." + info->file + ".part-" + std::to_string(static_cast<unsigned>(getpid()));
    const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        YB_LOG(1, "Can't create %s: %s", part.c_str(), strerror(errno));
        *error = UPGRADE_DL_LOCAL;
        return 0;
    }
    int ok = fetch(info, fd, path, error);
    if (close(fd) != 0) ok = 0;
    if (ok && rename(part.c_str(), path) != 0) {
        YB_LOG(1, "Can't rename %s: %s", part.c_str(), strerror(errno));
        *error = UPGRADE_DL_LOCAL;
        ok = 0;
    }
    if (!ok) {
        if (unlink(part.c_str()) != 0 && errno != ENOENT)
            YB_LOG(1, "Can't delete %s: %s", part.c_str(), strerror(errno));
        return 0;
    }
    return 1;
}

int ratio_callback(int percent) {
    upgrade_progress_hook hook = g_progress_hook;
    if (!hook) {
        YB_BADEND(3);
        return 0;
    }
    progress_percent = std::clamp(percent, 0, 100);
    hook(progress_percent, ++g_progress_seq);
    return 1;
}

int start_install(const char* path) {
    if (!path) {
        YB_BADEND(1);
        return 0;
    }
    // The package is copied into a private folder, checked there once more through the
    // descriptor that makes it executable, and that very file runs: what runs is what the main
    // daemon vouched for, whatever another user does to the download folder meanwhile.
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const int fd = open_own_file(path);
    std::string dir;
    const int copy = fd >= 0 && upgrade_plain_name(name) ? private_copy(fd, name, &dir) : -1;
    if (fd >= 0) close(fd);
    int code = 0;
    const bool good =
        copy >= 0 && verify_fd(copy, &package_info, path, &code) && fchmod(copy, 0700) == 0;
    if (copy >= 0) close(copy);
    if (!good) {
        YB_LOG(1, "Refusing to start %s: it is not the announced package", path);
        if (!dir.empty()) remove_private(dir, name);
        return 0;
    }
    const std::string run = dir + "/" + name;
    if (geteuid() == 0) {
        YB_LOG(3, "Starting the installer %s", run.c_str());
        if (!exec_child_process(run.c_str(), kInstallerParameters)) {
            YB_LOG(1, "Failed to start the installer %s", run.c_str());
            remove_private(dir, name);
            return 0;
        }
        return 1;
    }
    // A desktop user: the installer is handed to the desktop's elevation, which asks for an
    // administrator's consent and runs it as root; the updater itself stays the user's.
    const char* elevate = g_elevate.c_str();
    if (*elevate != '/' || strchr(run.c_str(), '"')) {
        YB_LOG(1, "Can't hand %s to the elevation '%s': an absolute program path is needed",
               run.c_str(), elevate);
        remove_private(dir, name);
        return 0;
    }
    const std::string parameters = std::string("\"") + run + "\" " + kInstallerParameters;
    YB_LOG(3, "Asking %s to run the installer %s", elevate, run.c_str());
    if (!exec_child_process(elevate, parameters.c_str())) {
        YB_LOG(1, "Failed to start %s for the installer %s", elevate, run.c_str());
        remove_private(dir, name);
        return 0;
    }
    return 1;
}

int package_install(const yb_package* info, const char* path) {
    if (!info || !path) {
        YB_BADEND(1);
        return 0;
    }
    return start_install(path);
}

int package_check_2_1(void) {
    return package_available(&package_info, &package_path, &package_present);
}

int package_check_2_2(void) {
    std::string folder;
    if (!package_path || !usable_folder(package_path, &folder)) {
        download_error = UPGRADE_DL_LOCAL;
        return 0;
    }
    if (package_present) {
        // A file left by an earlier run (or planted) is used only when it is the package.
        const int fd = open_own_file(package_path);
        int code = 0;
        const bool good = fd >= 0 && verify_fd(fd, &package_info, package_path, &code);
        if (fd >= 0) close(fd);
        if (good) return 1;
        YB_LOG(3, "The package file present is not the package: downloading it anew");
        if (unlink(package_path) != 0 && errno != ENOENT) {
            YB_LOG(1, "Can't delete %s: %s", package_path, strerror(errno));
            download_error = UPGRADE_DL_LOCAL;
            return 0;
        }
        package_present = 0;
    }
    return package_download(&package_info, package_path, &download_error);
}

int package_check_2_3(void) {
    YB_LOG(3, "Proceed with the installation of package '%s'", package_path ? package_path : "");
    const int ok = package_install(&package_info, package_path);
    if (!ok) YB_LOG(1, "Failed to install the package");
    return ok;
}

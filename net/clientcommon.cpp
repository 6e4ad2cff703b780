#include "clientcommon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "dv_common.h"
#include "dv_state_file.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "yb_trans.h"
#include "yb_upnp_nat.h"
#include "yb_upnp_nat_internal.h"
#include "ybp_file.h"

namespace {

using YbText = yb_text_ptr;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The client's state files (storage list, emergency port, mappings left) are read only when
// they are regular files: a link, a FIFO or a device in their place gives an error instead of a
// wait or another file's content. They are written by yb_file_replace.
FILE* open_state(const char* path, const char* mode) {
    return ybp_file_fopen_regular(path, mode, 0);
}

// ---- storage record file form -----------------------------------------------------------

void put_le16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put_le32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_le64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t get_le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get_le32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t get_le64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

using RecordBytes = unsigned char[CLIENT_STORAGE_RECSZ];

// The bytes of a record; reserved words and everything behind the path's NUL are zero.
void encode_record(const CLIENT_STORAGE_INFO* info, unsigned char* out) {
    memset(out, 0, CLIENT_STORAGE_RECSZ);
    put_le16(out + 0, info->version);
    put_le32(out + 4, info->storageid);
    put_le32(out + 8, info->groupid);
    put_le64(out + 16, info->totalspace);
    put_le64(out + 24, info->usedspace);
    put_le16(out + 32, info->available);
    put_le16(out + 34, info->status);
    put_le16(out + 36, info->full);
    put_le16(out + 38, info->fs_full);
    size_t len = strnlen(info->path, CLIENT_STORAGE_PATHSZ - 1);
    memcpy(out + 40, info->path, len);
}

void decode_record(const unsigned char* in, CLIENT_STORAGE_INFO* info) {
    memset(info, 0, sizeof *info);
    info->version = get_le16(in + 0);
    info->reserved1 = get_le16(in + 2);
    info->storageid = get_le32(in + 4);
    info->groupid = get_le32(in + 8);
    info->reserved2 = get_le32(in + 12);
    info->totalspace = get_le64(in + 16);
    info->usedspace = get_le64(in + 24);
    info->available = get_le16(in + 32);
    info->status = get_le16(in + 34);
    info->full = get_le16(in + 36);
    info->fs_full = get_le16(in + 38);
    memcpy(info->path, in + 40, CLIENT_STORAGE_PATHSZ);
    // A record from disk may lack its terminator: never hand out an unterminated path.
    info->path[CLIENT_STORAGE_PATHSZ - 1] = '\0';
}

// ---- item properties --------------------------------------------------------------------

// A decimal number that fits T: digits only, no sign.
template <typename T>
bool parse_uint(const char* text, T* out) {
    if (!text || !*text || *text == '-') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno || end == text || *end) return false;
    if constexpr (sizeof(T) < sizeof v) {
        if (v > std::numeric_limits<T>::max()) return false;
    }
    *out = static_cast<T>(v);
    return true;
}

// Each field from the item's property of its name; false, traced under caller, at the first
// property that is missing or does not fit its field.
template <typename T>
bool fields_from_item(yb_elem* item, std::initializer_list<std::pair<const char*, T*>> fields,
                      const char* caller) {
    for (const auto& [name, field] : fields) {
        if (!parse_uint(yb_list_getprop(item, name), field)) {
            YB_LOG_AS(caller, 1, "Can't get a valid %s", name);
            return false;
        }
    }
    return true;
}

// Fills a record from an item. FS_FULL is optional; every other property must be present and
// hold a number of its field's width; the path must fit with its NUL.
bool record_from_item(yb_elem* item, CLIENT_STORAGE_INFO* info, const char* caller) {
    memset(info, 0, sizeof *info);
    info->version = CLIENT_STORAGE_VERSION;
    if (!fields_from_item<uint64_t>(
            item, {{"USEDSPACE", &info->usedspace}, {"TOTALSPACE", &info->totalspace}}, caller) ||
        !fields_from_item<uint32_t>(
            item, {{"STORAGEID", &info->storageid}, {"GROUPID", &info->groupid}}, caller) ||
        !fields_from_item<uint16_t>(item, {{"AVAILABLE", &info->available}, {"FULL", &info->full}},
                                    caller))
        return false;
    const char* fs_full = yb_list_getprop(item, "FS_FULL");
    if (!fs_full) {
        YB_LOG_AS(caller, 5, "using default fs_value");
        info->fs_full = DORV_STORAGE_NOT_FSFULL;
    } else if (!parse_uint(fs_full, &info->fs_full)) {
        YB_LOG_AS(caller, 1, "Can't get a valid %s", "FS_FULL");
        return false;
    }
    if (!fields_from_item<uint16_t>(item, {{"STATUS", &info->status}}, caller)) return false;
    const char* path = yb_list_getprop(item, "PATH");
    if (!path) {
        YB_LOG_AS(caller, 1, "Can't get a valid %s", "PATH");
        return false;
    }
    size_t len = strlen(path);
    if (len >= CLIENT_STORAGE_PATHSZ) {
        YB_LOG_AS(caller, 1, "Storage path too long (%zu bytes, at most %d)", len,
                  CLIENT_STORAGE_PATHSZ - 1);
        return false;
    }
    memcpy(info->path, path, len + 1);
    return true;
}

bool item_from_record(const CLIENT_STORAGE_INFO& info, yb_elem* item) {
    char num[32];
    auto set = [&](const char* name, const char* value) {
        return yb_list_modprop(item, name, value) != 0;
    };
    snprintf(num, sizeof num, "%" PRIu64, info.usedspace);
    if (!set("USEDSPACE", num)) return false;
    snprintf(num, sizeof num, "%" PRIu64, info.totalspace);
    if (!set("TOTALSPACE", num)) return false;
    snprintf(num, sizeof num, "%u", info.groupid);
    if (!set("GROUPID", num)) return false;
    snprintf(num, sizeof num, "%u", info.storageid);
    if (!set("STORAGEID", num)) return false;
    snprintf(num, sizeof num, "%u", info.available);
    if (!set("AVAILABLE", num)) return false;
    snprintf(num, sizeof num, "%u", info.status);
    if (!set("STATUS", num)) return false;
    snprintf(num, sizeof num, "%u", info.full);
    if (!set("FULL", num)) return false;
    snprintf(num, sizeof num, "%u", info.fs_full);
    if (!set("FS_FULL", num)) return false;
    return set("PATH", info.path);
}

}  // namespace

// ---- storage list -----------------------------------------------------------------------

int client_save_storage_elem(yb_elem* item, int touch) {
    YB_LOG(8, "Enterring");
    CLIENT_STORAGE_INFO info;
    if (!item || !record_from_item(item, &info, __func__)) {
        YB_BADEND(1);
        return 0;
    }
    if (!client_save_storage_info(&info, touch)) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

namespace {

// Writes the record over the one with the same storage id (or a record of another version,
// where the search stops), or appends it. The caller holds the storage lock. 1/0.
//
// Readers of the list take no lock, so the list is never changed in place: the new list is
// written beside it and renamed over it, and a reader opens either the old list or the new
// one, each whole.
int save_record_locked(const char* path, const CLIENT_STORAGE_INFO* info) {
    std::string bytes;
    {
        File in(open_state(path, "rb"));
        if (!in && errno != ENOENT) {
            YB_LOG_AS("client_save_storage_info", 1, "Can't open file %s", path);
            YB_LOG_AS("client_save_storage_info", 1, "Error %s", strerror(errno));
            return 0;
        }
        char buf[8192];
        size_t n;
        while (in && (n = fread(buf, 1, sizeof buf, in.get())) > 0) bytes.append(buf, n);
        if (in && ferror(in.get())) {
            YB_LOG_AS("client_save_storage_info", 1, "Error %s", strerror(errno));
            return 0;
        }
    }
    size_t at = 0;
    for (; at + CLIENT_STORAGE_RECSZ <= bytes.size(); at += CLIENT_STORAGE_RECSZ) {
        const auto* rec = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        uint16_t version = get_le16(rec);
        if (version != CLIENT_STORAGE_VERSION) {
            YB_LOG_AS("client_save_storage_info", 3, "Bad version %d != %d", version,
                      CLIENT_STORAGE_VERSION);
            break;
        }
        if (get_le32(rec + 4) == info->storageid) {
            YB_LOG_AS("client_save_storage_info", 7, "Got found => replace");
            break;
        }
    }
    if (at + CLIENT_STORAGE_RECSZ > bytes.size()) {
        if (at < bytes.size())
            YB_LOG_AS("client_save_storage_info", 3,
                      "Got not enough info (%d) instead of (%d): the fragment is replaced",
                      static_cast<int>(bytes.size() - at), CLIENT_STORAGE_RECSZ);
        else
            YB_LOG_AS("client_save_storage_info", 7, "Not found, add it");
        bytes.resize(at + CLIENT_STORAGE_RECSZ);
    }
    RecordBytes rec;
    encode_record(info, rec);
    memcpy(bytes.data() + at, rec, sizeof rec);

    if (!yb_file_replace(path, bytes.data(), bytes.size(), 0644)) {
        YB_LOG_AS("client_save_storage_info", 1, "Can't replace %s: %s", path, strerror(errno));
        return 0;
    }
    return 1;
}

// The first record with that storage id, read into *info; false when there is none or the
// list cannot be read.
bool find_record(const char* path, uint32_t storageid, CLIENT_STORAGE_INFO* info) {
    File f(open_state(path, "rb"));
    if (!f) {
        YB_LOG_AS("client_load_storage_info", 3, "Can't open file %s", path);
        return false;
    }
    RecordBytes rec;
    while (fread(rec, 1, sizeof rec, f.get()) == sizeof rec) {
        if (get_le32(rec + 4) != storageid) continue;
        decode_record(rec, info);
        return true;
    }
    YB_LOG_AS("client_load_storage_info", 5, "Storage %u not found", storageid);
    return false;
}

// Marks a change of the group's storage records: the marker grows by one byte (wrapping to
// empty at kMarkerWrap) and its modification time is set to now. The task daemon compares the
// marker's size and nanosecond time, so two changes within one clock tick still differ.
constexpr off_t kMarkerWrap = 4096;

void touch_marker(uint32_t groupid) {
    YbText marker(dorv_storage_groupfile(groupid));
    // temp/ is the administering group's to write too, and the windows touch the marker as
    // well as the service: it is never reached through a link nor a hard link (the truncation
    // and the times below would reach another file), and whatever else is at its name is made
    // anew.
    const unsigned any = static_cast<unsigned>(-1);
    int fd = marker ? ybp_file_open_checked_path(marker.get(), O_WRONLY | O_CREAT | O_APPEND, 0644,
                                                 any, any, YBP_CHECKED_REMAKE)
                    : -1;
    if (fd < 0) {
        YB_LOG(3, "Can't touch the group marker");
        return;
    }
    bool ok = write(fd, "+", 1) == 1;
    struct stat st {};
    if (ok && fstat(fd, &st) == 0 && st.st_size >= kMarkerWrap) ok = ftruncate(fd, 0) == 0;
    const struct timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (futimens(fd, ts) != 0) ok = false;
    close(fd);
    if (!ok) YB_LOG(3, "Can't touch the group marker");
}

}  // namespace

int client_save_storage_info(const CLIENT_STORAGE_INFO* info, int touch) {
    if (!info) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Enterring %u", info->storageid);
    int result = 0;
    {
        dorv_locked_file locked(dorv_storage_listfile, dorv_storage_lockfile);
        if (locked.held()) result = save_record_locked(locked.path(), info);
    }
    if (touch) touch_marker(info->groupid);
    if (!result) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int client_update_storage_info(uint32_t storageid, client_storage_change change, void* arg,
                               int* saved) {
    YB_LOG(8, "Enterring %u", storageid);
    if (saved) *saved = 0;
    if (!change) {
        YB_BADEND(1);
        return 0;
    }
    CLIENT_STORAGE_INFO info;
    int how = 0;
    {
        dorv_locked_file locked(dorv_storage_listfile, dorv_storage_lockfile);
        if (!locked.held()) {
            YB_BADEND(1);
            return 0;
        }
        if (!find_record(locked.path(), storageid, &info)) {
            YB_BADEND(5);
            return 0;
        }
        how = change(&info, arg);
        if (how > 0 && save_record_locked(locked.path(), &info) && saved) *saved = 1;
    }
    if (how > 1) touch_marker(info.groupid);
    YB_LOG(8, "Normal end");
    return 1;
}

int client_storage_fs_has_room(const char* record_path) {
    YbText root(dorv_storage_root(record_path));
    // The storage folder may lie in a user's folder: it is reached from "/" without following
    // a link, so a link swapped in cannot make another file system answer for it.
    const int fd = root ? ybp_dir_open_nofollow(root.get(), -1) : -1;
    struct statvfs vfs {};
    const bool measured = fd >= 0 && fstatvfs(fd, &vfs) == 0;
    if (fd >= 0) close(fd);
    if (!measured) return 0;
    // Blocks free to any writer: the workers run as root, but the room kept for root is the
    // system's, not the storage's.
    const unsigned long long room =
        static_cast<unsigned long long>(vfs.f_bavail) * static_cast<unsigned long long>(vfs.f_frsize);
    return room >= CLIENT_STORAGE_FS_ROOM;
}

int client_storage_fs_recheck(CLIENT_STORAGE_INFO* info) {
    if (info->fs_full != DORV_STORAGE_FSFULL || !client_storage_fs_has_room(info->path)) return 0;
    YB_LOG(3, "Storage %u: its file system has room again", info->storageid);
    info->fs_full = DORV_STORAGE_NOT_FSFULL;
    return 1;
}

namespace {

int fs_recheck_change(CLIENT_STORAGE_INFO* info, void* cleared) {
    const bool was_full = info->fs_full == DORV_STORAGE_FSFULL;
    *static_cast<int*>(cleared) = !was_full || client_storage_fs_recheck(info);
    return was_full && *static_cast<int*>(cleared) ? 2 : 0;
}

}  // namespace

int client_storage_fs_clear_if_room(uint32_t storageid) {
    int cleared = 0;
    if (!client_update_storage_info(storageid, fs_recheck_change, &cleared, nullptr)) return 0;
    return cleared;
}

int client_storage_marker_stamp(uint32_t groupid, client_marker_stamp* stamp) {
    if (!stamp) return 0;
    *stamp = client_marker_stamp{};
    YbText marker(dorv_storage_groupfile(groupid));
    struct stat st {};
    if (!marker || stat(marker.get(), &st) != 0) return 0;
    stamp->sec = st.st_mtim.tv_sec;
    stamp->nsec = st.st_mtim.tv_nsec;
    stamp->size = st.st_size;
    return 1;
}

int client_marker_stamp_equal(const client_marker_stamp* a, const client_marker_stamp* b) {
    return a && b && a->sec == b->sec && a->nsec == b->nsec && a->size == b->size;
}

CLIENT_STORAGE_INFO* client_load_storage_info(uint32_t storageid) {
    YB_LOG(8, "Enterring %u", storageid);
    YbText path(dorv_storage_listfile());
    CLIENT_STORAGE_INFO info;
    if (!path || !find_record(path.get(), storageid, &info)) {
        YB_BADEND(3);
        return nullptr;
    }
    auto* copy = static_cast<CLIENT_STORAGE_INFO*>(yb_malloc(sizeof(CLIENT_STORAGE_INFO)));
    if (!copy) {
        YB_LOG(1, "Memory error");
        YB_BADEND(1);
        return nullptr;
    }
    *copy = info;
    YB_LOG(8, "Normal end");
    return copy;
}

int client_load_storage_list(uint32_t groupid, yb_list* list) {
    YB_LOG(8, "Enterring");
    if (!list) {
        YB_BADEND(1);
        return 0;
    }
    dorv_locked_file locked(dorv_storage_listfile, dorv_storage_lockfile);
    if (!locked.held()) {
        YB_BADEND(1);
        return 0;
    }
    File f(open_state(locked.path(), "rb"));
    if (!f && errno != ENOENT) {
        // Not the list missing (no storage yet) but a list that can't be read: a failure.
        YB_LOG(1, "Can't read file %s: %s", locked.path(), strerror(errno));
        YB_BADEND(1);
        return 0;
    }
    if (!f) {
        YB_LOG(5, "Can't open file %s", locked.path());
        YB_LOG(8, "Normal end");
        return 1;
    }
    RecordBytes rec;
    CLIENT_STORAGE_INFO info;
    while (fread(rec, 1, sizeof rec, f.get()) == sizeof rec) {
        decode_record(rec, &info);
        if (info.groupid != groupid || info.status == DORV_STORAGE_REMOVED) continue;
        if (info.version != CLIENT_STORAGE_VERSION) {
            YB_LOG(3, "Bad version %d != %d", info.version, CLIENT_STORAGE_VERSION);
            break;
        }
        PELEM item = yb_list_newelem();
        if (!item) {
            YB_LOG(1, "Memory error");
            yb_list_raz(list);
            YB_BADEND(1);
            return 0;
        }
        if (!item_from_record(info, item)) {
            YB_LOG(3, "Can't build the item of storage %u", info.storageid);
            yb_list_free_elem(item);
            continue;
        }
        if (!yb_list_insertelem(list, item)) {
            yb_list_free_elem(item);
            yb_list_raz(list);
            YB_BADEND(1);
            return 0;
        }
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int client_save_storage_list(yb_list* list) {
    YB_LOG(8, "Enterring");
    if (!list) {
        YB_BADEND(1);
        return 0;
    }
    yb_list_display(list, "storage list", 0);
    // Under the lock, like every other writer, so that no concurrent record update is lost;
    // and through a temporary file renamed into place, so that readers without the lock never
    // see a truncated list and a failure leaves the previous file whole.
    dorv_locked_file locked(dorv_storage_listfile, dorv_storage_lockfile);
    if (!locked.held()) {
        YB_BADEND(1);
        return 0;
    }
    std::string bytes;
    RecordBytes rec;
    CLIENT_STORAGE_INFO info;
    for (PELEM item = list->phead; item; item = item->pnext) {
        if (!record_from_item(item, &info, __func__)) {
            YB_BADEND(1);
            return 0;
        }
        encode_record(&info, rec);
        bytes.append(reinterpret_cast<const char*>(rec), sizeof rec);
    }
    if (!yb_file_replace(locked.path(), bytes.data(), bytes.size(), 0644)) {
        YB_LOG(1, "Can't replace %s: %s", locked.path(), strerror(errno));
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// ---- child records ----------------------------------------------------------------------

namespace {
std::mutex g_pid_mutex;
pidunit* g_pid_head = nullptr;

int pull_locked(pidunit* unit) {
    for (pidunit** link = &g_pid_head; *link; link = &(*link)->next) {
        if (*link == unit) {
            *link = unit->next;
            return 1;
        }
    }
    return 0;
}
}  // namespace

pidunit* pidunit_new(void) {
    auto* unit = static_cast<pidunit*>(yb_malloc(sizeof(pidunit)));
    if (!unit) {
        YB_LOG(1, "Memory error");
        YB_BADEND(1);
        return nullptr;
    }
    memset(unit, 0, sizeof *unit);
    return unit;
}

int pidunit_push(pidunit* unit) {
    if (!unit) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(7, "Adding pid = %d", unit->pid);
    std::lock_guard<std::mutex> guard(g_pid_mutex);
    unit->next = nullptr;
    pidunit** link = &g_pid_head;
    while (*link) link = &(*link)->next;
    *link = unit;
    return 1;
}

int pidunit_pull(pidunit* unit) {
    if (!unit) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(7, "removing pid = %d", unit->pid);
    std::lock_guard<std::mutex> guard(g_pid_mutex);
    if (!pull_locked(unit)) {
        YB_BADEND(5);
        return 0;
    }
    return 1;
}

pidunit* pidunit_get_bypid(int pid) {
    YB_LOG(8, "Entering with pid=%d", pid);
    std::lock_guard<std::mutex> guard(g_pid_mutex);
    for (pidunit* u = g_pid_head; u; u = u->next)
        if (u->pid == pid) return u;
    YB_BADEND(5);
    return nullptr;
}

pidunit* pidunit_get_bytype(int type) {
    YB_LOG(8, "Entering with type=%d", type);
    std::lock_guard<std::mutex> guard(g_pid_mutex);
    for (pidunit* u = g_pid_head; u; u = u->next)
        if (u->type == type) return u;
    YB_BADEND(5);
    return nullptr;
}

pidunit* pidunit_pull_first(void) {
    std::lock_guard<std::mutex> guard(g_pid_mutex);
    pidunit* first = g_pid_head;
    if (!first) {
        YB_BADEND(5);
        return nullptr;
    }
    YB_LOG(7, "Got pidunit with pid=%d", first->pid);
    pull_locked(first);
    return first;
}

// ---- UPnP mappings left on a gateway ------------------------------------------------------

namespace {

// The record's text; empty when there is none.
std::string read_upnp_left(const char* path) {
    std::string text;
    File f(open_state(path, "r"));
    if (!f) return text;
    char buf[4096];
    size_t n = 0;
    // A record of a few lines: anything past 64 KiB is not this host's writing.
    while ((n = fread(buf, 1, sizeof buf, f.get())) > 0 && text.size() < 65536) text.append(buf, n);
    return text;
}

bool write_upnp_left(const char* path, const std::string& text) {
    if (text.empty()) {
        if (unlink(path) != 0 && errno != ENOENT) return false;
        return true;
    }
    // A fresh file renamed onto the name: whatever a member put there is replaced, never
    // followed nor truncated.
    return yb_file_replace(path, text.data(), text.size(), 0644) != 0;
}

}  // namespace

int client_note_upnp_left(const char* gateway, const char* remote, int external_port,
                          const char* protocol, const char* client, int internal_port) {
    upnp_left m;
    m.gateway = gateway ? gateway : "";
    m.remote = remote ? remote : "";
    m.external = external_port;
    m.protocol = protocol ? protocol : "";
    m.client = client ? client : "";
    m.internal = internal_port;
    const std::string line = upnp_left_line(m);
    upnp_left check;
    if (!upnp_left_parse(line, &check)) {
        YB_LOG(3, "Mapping of port %d not recorded: %s", external_port, line.c_str());
        return 0;
    }
    dorv_locked_file locked(dorv_upnp_left_file, dorv_upnp_left_lockfile);
    if (!locked.held()) return 0;
    std::string text = read_upnp_left(locked.path());
    if (text.find(line + "\n") == std::string::npos) text += line + "\n";
    if (!write_upnp_left(locked.path(), text)) {
        YB_LOG(1, "Can't write %s", locked.path());
        return 0;
    }
    YB_LOG(3, "Recorded: port %d of the gateway %s forwarded to %s:%d, to be removed when the "
              "gateway is reached again",
           external_port, m.gateway.c_str(), m.client.c_str(), internal_port);
    return 1;
}

int client_remove_upnp_left(struct nat_info* nat) {
    if (!nat) return 0;
    dorv_locked_file locked(dorv_upnp_left_file, dorv_upnp_left_lockfile);
    if (!locked.held()) return 0;
    std::string text = read_upnp_left(locked.path());
    if (text.empty()) return 0;
    const int removed = yb_upnpnat_remove_left(nat, &text);
    if (!write_upnp_left(locked.path(), text)) YB_LOG(1, "Can't write %s", locked.path());
    return removed;
}

// ---- emergency port ---------------------------------------------------------------------

int client_load_emergency_port(void) {
    YB_LOG(8, "Enterring");
    dorv_locked_file locked(dorv_emergency_port_file, dorv_emergency_port_lockfile);
    if (!locked.held()) {
        YB_BADEND(1);
        return 0;
    }
    File f(open_state(locked.path(), "r"));
    if (!f) {
        YB_LOG(5, "Can't open file %s", locked.path());
        YB_BADEND(5);
        return 0;
    }
    char text[65] = {0};
    size_t n = fread(text, 1, 64, f.get());
    text[n] = '\0';
    int port = 0;
    if (sscanf(text, "%d", &port) != 1) {
        YB_LOG(3, "No port number in %s", locked.path());
        YB_BADEND(3);
        return -1;
    }
    YB_LOG(8, "Normal end (%d)", port);
    return port;
}

int client_save_emergency_port(int port) {
    YB_LOG(8, "Enterring %d", port);
    dorv_locked_file locked(dorv_emergency_port_file, dorv_emergency_port_lockfile);
    if (!locked.held()) {
        YB_BADEND(1);
        return -1;
    }
    char text[16];
    int len = snprintf(text, sizeof text, "%d", port);
    if (!yb_file_replace(locked.path(), text, static_cast<size_t>(len), 0644)) {
        YB_LOG(1, "Can't write %s: %s", locked.path(), strerror(errno));
        YB_BADEND(1);
        return -1;
    }
    YB_LOG(8, "Normal end");
    return port;
}

// ---- peer lookup ------------------------------------------------------------------------

namespace {
// The local port of a connection: the one it was bound to, or, when the system chose it, the
// one the socket actually has (the server needs the real port to pair the peers).
int bound_port(PCONN pconn) {
    if (pconn->binding_port) return pconn->binding_port;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (pconn->sockfd < 0 ||
        getsockname(pconn->sockfd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET)
        return 0;
    return ntohs(addr.sin_port);
}
}  // namespace

PSESS get_peer_info(int* localport, uint32_t rdvs_hostid, const char* rdvs_host, int rdvs_port,
                    uint32_t groupid, uint32_t hostid, uint32_t taskid, uint32_t mode,
                    yb_list** peer) {
    YB_LOG(8, "Enterring");
    if (!localport || !peer) {
        YB_BADEND(1);
        return nullptr;
    }
    *peer = nullptr;
    PSESS psess = yb_session_open(*localport, rdvs_hostid, rdvs_host, nullptr, rdvs_port, nullptr,
                                  nullptr, YB_CONN_SSL | YB_CONN_SSL_CLIENT);
    if (!psess) {
        YB_LOG(1, "Error openning a conection with the trysthub");
        YB_BADEND(1);
        return nullptr;
    }
    if (psess->pconn) *localport = bound_port(psess->pconn);

    PTRANS ptrans = nullptr;
    // Releases what the lookup made: the transaction's end releases the session with it.
    auto fail = [&](const char* message) -> PSESS {
        if (message) YB_LOG(1, "%s", message);
        if (ptrans)
            yb_trans_free(ptrans);
        else
            yb_session_free(psess);
        yb_free(psess);
        YB_BADEND(1);
        return nullptr;
    };

    // The private address a peer on the same network will try: the one of the interface that
    // reaches the rendezvous server, never the host name's (127.0.1.1 on a default Debian).
    char server_ip[INET_ADDRSTRLEN] = "";
    sockaddr_in server{};
    socklen_t server_len = sizeof server;
    if (!psess->pconn || psess->pconn->sockfd < 0 ||
        getpeername(psess->pconn->sockfd, reinterpret_cast<sockaddr*>(&server), &server_len) !=
            0 ||
        server.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &server.sin_addr, server_ip, sizeof server_ip))
        server_ip[0] = '\0';
    char ipaddr[64] = "";
    if (!yb_conn_own_ipaddr(server_ip[0] ? server_ip : nullptr, ipaddr, sizeof ipaddr))
        return fail("Can't get ip addr");

    yb_list_ptr request(yb_list_newlist());
    if (!request) return fail("Memory error");
    char num[32];
    bool ok = true;
    snprintf(num, sizeof num, "%d", client_load_emergency_port());
    ok = ok && yb_list_addlprop(request.get(), "EMERGENCY_PORT", num);
    snprintf(num, sizeof num, "%u", groupid);
    ok = ok && yb_list_addlprop(request.get(), "GROUPID", num);
    snprintf(num, sizeof num, "%u", hostid);
    ok = ok && yb_list_addlprop(request.get(), "HOSTID", num);
    ok = ok && yb_list_addlprop(request.get(), "IPADDR", ipaddr);
    snprintf(num, sizeof num, "%d", *localport);
    ok = ok && yb_list_addlprop(request.get(), "LOCAL_PORT", num);
    snprintf(num, sizeof num, "%u", taskid);
    ok = ok && yb_list_addlprop(request.get(), "TASKID", num);
    if (mode != 0) {
        snprintf(num, sizeof num, "%u", mode);
        ok = ok && yb_list_addlprop(request.get(), "MODE", num);
    }
    if (!ok) return fail("Memory error");

    if (!yb_session_start_service(psess, "serv_rdvs_connected"))
        return fail("Error starting service with the trysthub");

    void* args[1] = {request.get()};
    int types[1] = {YB_LIST};
    ptrans = yb_trans_send(psess, "RDVS_PEER_INFO", 1, 1, args, types, 1);
    if (!ptrans) {
        // A failed send has released the session already; a failed record allocation has
        // not, and releasing a released session does nothing.
        YB_LOG(1, "Error sending transaction RDVS_PEER_INFO");
        yb_session_free(psess);
        yb_free(psess);
        YB_BADEND(1);
        return nullptr;
    }

    enum { SLOTS = 12 };
    void* values[SLOTS] = {nullptr};
    int vtypes[SLOTS] = {0};
    int count = 0, last = 0;
    const int got = yb_trans_read(ptrans, &count, values, vtypes, SLOTS, &last);
    yb_trans_args answer{count, values, vtypes};
    if (!got) return fail("Error reading transaction RDVS_PEER_INFO");
    int code =
        (count >= 1 && vtypes[0] == YB_INT4 && values[0]) ? *static_cast<int*>(values[0]) : -1;
    if (count == 3 && code == 0) {
        if (vtypes[1] != YB_LIST || vtypes[2] != YB_PCHAR) return fail("Bad type of arguments");
        *peer = static_cast<yb_list*>(values[1]);
        values[1] = nullptr;  // the caller's now
        yb_list_display(*peer, "Peer info", 0);
        YB_LOG(5, "Transaction RDVS_PEER_INFO succeed");
        yb_trans_close(ptrans);
        YB_LOG(8, "Normal end");
        return psess;
    }
    if (count == 2 && code == TRANS_ERROR) {
        YB_LOG(1, "Transaction RDVS_PEER_INFO failed");
        if (vtypes[1] == YB_PCHAR && values[1])
            YB_LOG(1, "%s", static_cast<const char*>(values[1]));
        return fail(nullptr);
    }
    YB_LOG(1, "Bad number of arguments got %d need 2 or 3", count);
    return fail(nullptr);
}

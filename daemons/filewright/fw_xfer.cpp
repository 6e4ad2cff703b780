#include "fw_xfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include <memory>
#include <vector>

#include "dv_album.h"
#include "dv_common.h"
#include "dv_published.h"
#include "filewright.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "ybp_file.h"

namespace {

constexpr size_t kMessageMax = 1023;

}  // namespace

std::string xf_message(const char* format, const std::string& path) {
    std::string m = filewright_quoted(format, path);
    if (m.size() > kMessageMax) m.resize(kMessageMax);
    return m;
}

std::string xf_received_files(void) {
    const char* app = dorv_app_dir();
    return std::string(app ? app : ".") + "/received_files";
}

bool xf_parse_u64(const char* text, uint64_t* out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        uint64_t d = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

int xf_write_code(int err) {
    return err == ENOSPC || err == EDQUOT ? XF_FULL : XF_WRITE;
}

void xf_close_written(int fd, XfRows* rows, int* code) {
    // A whole file is synced before it may be given its final name; a close that fails (a full
    // disk on some file systems) also means the data may not be there.
    bool ok = *rows != XF_ROWS_DONE || yb_file_sync(fd);
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok && *rows == XF_ROWS_DONE) {
        YB_LOG(1, "Error writing in the file: %s", strerror(err));
        *code = xf_write_code(err);
        *rows = XF_ROWS_FAILED;
    }
}

int xf_answer_sent(int sent) {
    if (!sent) {
        YB_LOG(1, "Can't send the transaction result");
        return 0;
    }
    return 1;
}

int xf_answer_error(PTRANS t, int32_t code, const std::string& message) {
    return yb_worker_fail(t, TRANS_ERROR, code, message.c_str());
}

XfRows xf_receive_rows(PTRANS t, int fd, int* code, bool* last_seen, uint64_t room,
                       uint64_t* written) {
    *last_seen = false;
    uint64_t total = 0;
    // Rows that trickle hold the worker no longer than the pace allows.
    yb_worker_pace pace;
    for (;;) {
        int last = 0;
        yb_trans_args row;
        const int got = row.read(t, &last);
        if (!got) {
            YB_LOG(1, "Can't receive file");
            *last_seen = true;  // the stream is broken: nothing more can be read
            *code = XF_SEND;
            return XF_ROWS_FAILED;
        }
        *last_seen = last != 0;
        XfRows r = XF_ROWS_DONE;
        if (row.count == 1 && (row.types[0] < 0 || row.types[0] == YB_BIN_EMPTY)) {
            size_t len = row.types[0] < 0 ? static_cast<size_t>(-row.types[0]) : 0;
            YB_LOG(7, "Size of buffer: %zu", len);
            if (len > room - total) {
                YB_LOG(1, "The sender sends more than the announced size");
                *code = XF_DIFFERS;
                r = XF_ROWS_FAILED;
            } else if (len && !yb_file_write_all(fd, row.values[0], len)) {
                *code = xf_write_code(errno);
                YB_LOG(1, *code == XF_FULL ? "File system full" : "Error writing in the file");
                r = XF_ROWS_FAILED;
            } else {
                total += len;
                if (written) *written = total;
                if (!last && !pace.moved(len)) {
                    *last_seen = true;  // nothing more is read: the session ends
                    yb_worker_pace::end(t);
                    *code = XF_SEND;
                    return XF_ROWS_FAILED;
                }
                if (!last) continue;
            }
        } else if (row.count == 3 && (row.types[0] == YB_INT4 || row.types[0] == YB_UINT4) &&
                   filewright_int_value(row.values[0], row.types[0]) != 0) {
            int c = filewright_int_value(row.values[1], row.types[1]);
            YB_LOG(
                1, "got received: %s, error: %d",
                row.types[2] == YB_PCHAR && row.values[2] ? static_cast<char*>(row.values[2]) : "",
                c);
            // An error row must never read as success.
            *code = c != XF_OK ? c : XF_ARGS;
            r = XF_ROWS_FAILED;
        } else {
            r = XF_ROWS_ODD;
        }
        return r;
    }
}

std::string xf_last_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool xf_file_size(const std::string& path, uint64_t* size) {
    struct stat st {};
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

int xf_local_path(const std::string& src, const std::string& dst, std::string* local) {
    const std::string name = xf_last_name(src);
    if (!yb_file_is_single_name(name.c_str())) {
        YB_LOG(1, "Refused source name '%s'", src.c_str());
        return XF_MISSING;
    }
    if (dst.empty() || dst[0] != '/' || !dv_album_join(dst, name, local)) {
        YB_LOG(1, "Refused destination '%s'", dst.c_str());
        return XF_DEST;
    }
    return XF_OK;
}

bool xf_received_path(const std::string& filename, std::string* path) {
    const std::string name = xf_last_name(filename);
    return yb_file_is_single_name(name.c_str()) && dv_album_join(xf_received_files(), name, path);
}

bool xf_snd1_path(const std::string& name, std::string* path) {
    uint64_t ignored = 0;
    if (xf_file_size(name, &ignored)) {
        *path = name;
        return true;
    }
    return xf_received_name(name, path);
}

bool xf_received_name(const std::string& name, std::string* path) {
    // A name under received_files: a file there, never the folder itself nor above it.
    if (yb_file_has_dotdot(name.c_str()) || !dv_album_join(xf_received_files(), name, path) ||
        !yb_file_is_single_name(xf_last_name(*path).c_str()) ||
        path->size() <= xf_received_files().size() + 1) {
        YB_LOG(1, "Refused name %s", name.c_str());
        return false;
    }
    return true;
}

int xf_snd2_request(PLIST l, uint32_t groupid, XfSnd2* req, int32_t* code, std::string* message,
                    bool peer) {
    auto error = [&](int32_t c, const char* m) {
        *code = c;
        *message = m;
        return 0;
    };
    const char* cpnt = yb_list_getlprop(l, "CPNTNAME");
    if (!cpnt) {
        YB_LOG(1, "Can't find CPNTNAME in the list");
        return error(XF_ARGS, "Can't find CPNTNAME info");
    }
    req->cpntname = cpnt;
    req->path = cpnt;
    std::string sub;
    const char* root = yb_list_getlprop(l, "ROOT_PATH");
    if (!root) {
        YB_LOG(3, "Can't find ROOT_PATH in the list");
    } else if (req->cpntname == root) {
        YB_LOG(3, "The file is in the cpntpack => flat image location");
    } else if (dv_album_subpath(root, cpnt, &sub) == DV_SUBPATH_REFUSED) {
        req->refused = true;
    }
    if (!xf_parse_u64(yb_list_getlprop(l, "ORIG_SIZE"), &req->orig_size))
        return error(XF_ARGS, "Can't find ORIG_SIZE info");
    // A LOCAL_SIZE that is not a number offers no partial copy.
    const char* local_text = yb_list_getlprop(l, "LOCAL_SIZE");
    if (local_text && !xf_parse_u64(local_text, &req->local_size)) req->local_size = 0;
    req->orig_md5 = yb_list_getlprop(l, "ORIG_CHECKSUM");
    req->local_md5 = yb_list_getlprop(l, "LOCAL_CHECKSUM");

    const char* albumid = yb_list_getlprop(l, "ALBUMID");
    uint64_t ignored = 0;
    const bool here = peer ? (req->fd = xf_open_shared(req->cpntname, groupid)) >= 0
                           : xf_file_size(req->cpntname, &ignored);
    if (!albumid || here) return 1;
    yb_list_ptr albums(yb_list_newlist());
    if (!albums) return error(XF_MEMORY, "Can't allocate memory");
    switch (dv_album_read(albums.get())) {
        case DV_ALBUM_OK:
            break;
        case DV_ALBUM_NO_LOCK:
            return -1;
        default:
            return error(XF_ARGS, "Error loading local album info");
    }
    yb_elem* album = dv_album_lookup(albums.get(), albumid, groupid);
    if (!album) {
        YB_LOG(1, "Can't find album info (%s)", albumid);
        return 1;
    }
    // Not here as named: the file's place in the album this host received.
    const char* name = yb_list_getprop(album, "ALBUM_NAME");
    const char* base = yb_list_getprop(album, "ALBUMMGT_PATHNAME");
    if (!base) YB_LOG(1, "Can't find receipt album path");
    const std::string last = xf_last_name(req->cpntname);
    std::string folder;
    if (name) {
        req->refused = req->refused || !yb_file_is_single_name(last.c_str()) ||
                       !dv_album_folder(album, &folder) ||
                       !dv_album_join(folder, sub + "/" + last, &req->path);
    } else if (base && *base) {
        // A chosen folder without the album's name: no place is defined for the file.
        req->refused = true;
    }
    return 1;
}

bool xf_peer_mode(void) {
    return yb_task_serves_peer(yb_worker_mode());
}

namespace {

// The components of an absolute path ("" and "." dropped); false for a relative path or a ".."
// component.
bool components(const std::string& path, std::vector<std::string>* out) {
    out->clear();
    if (path.empty() || path[0] != '/') return false;
    size_t at = 1;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string c = path.substr(at, end - at);
        if (c == "..") return false;
        if (!c.empty() && c != ".") out->push_back(c);
        at = end + 1;
    }
    return true;
}

// The folder of an album this host received, and the group that recorded it ("" for none).
struct AlbumFolder {
    std::string folder;
    std::vector<std::string> parts;
    std::string group;
};

std::vector<AlbumFolder> album_folders(void) {
    std::vector<AlbumFolder> out;
    yb_list_ptr albums(yb_list_newlist());
    if (!albums || dv_album_read(albums.get()) != DV_ALBUM_OK) return out;
    for (yb_elem* e = albums->phead; e; e = e->pnext) {
        const char* g = yb_list_getprop(e, "ALBUM_GROUPID");
        AlbumFolder a;
        if (dv_album_folder(e, &a.folder) && components(a.folder, &a.parts)) {
            a.group = g ? g : "";
            out.push_back(std::move(a));
        }
    }
    return out;
}

// The path of file below root's components ("" when file does not lie below them).
std::string below(const std::vector<std::string>& root, const std::vector<std::string>& file) {
    if (file.size() <= root.size() || !std::equal(root.begin(), root.end(), file.begin()))
        return std::string();
    std::string rel;
    for (size_t i = root.size(); i < file.size(); ++i) rel += (rel.empty() ? "" : "/") + file[i];
    return rel;
}

// The regular file rel below the folder root, every component of both reached from "/" without
// following a link: the check and the open are one walk. -1 when any of it is missing or a link.
int open_below(const std::string& root, const std::string& rel) {
    const int rootfd = ybp_dir_open_nofollow(root.c_str(), -1);
    if (rootfd < 0) return -1;
    const int fd = ybp_file_open_beneath(rootfd, rel.c_str(), O_RDONLY, 0);
    close(rootfd);
    return fd;
}

// True when the open file is, by device and inode, one of the files of this host's security/
// or conf/ folders (a hard link to one counts as the file itself).
bool is_own_secret(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return true;
    const char* app = dorv_app_dir();
    if (!app) return false;
    for (const char* sub : {"security", "conf"}) {
        const int dir = ybp_dir_open_nofollow((std::string(app) + "/" + sub).c_str(), -1);
        if (dir < 0) continue;
        std::unique_ptr<DIR, int (*)(DIR*)> list(fdopendir(dir), closedir);
        if (!list) {
            close(dir);
            continue;
        }
        while (const dirent* d = readdir(list.get())) {
            struct stat own {};
            if (fstatat(dirfd(list.get()), d->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(own.st_mode) && own.st_dev == st.st_dev && own.st_ino == st.st_ino)
                return true;
        }
    }
    return false;
}

// Where the group of a file received under received_files is recorded: conf/received/ and
// the MD5 of the file's path below received_files.
std::string received_record(const std::string& rel) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!digest_block(rel.data(), static_cast<int>(rel.size()), sum, &len, "md5"))
        return std::string();
    char* hex = yb_convert_block2string(sum, static_cast<int>(len));
    std::string name = hex ? hex : "";
    if (hex) yb_free(hex);
    const char* app = dorv_app_dir();
    return name.empty() || !app ? std::string() : std::string(app) + "/conf/received/" + name;
}

// The path below received_files of a file that lies there (a path of no ".." component), or "".
std::string received_rel(const std::string& path) {
    std::vector<std::string> root, file;
    if (!components(xf_received_files(), &root) || !components(path, &file)) return std::string();
    return below(root, file);
}

// The group the file rel of received_files was received for, as its record's first line says
// ("" when it has no record, "?" when its record cannot be read).
std::string received_group(const std::string& rel) {
    const std::string record = received_record(rel);
    if (record.empty()) return std::string();
    yb_fd fd{ybp_file_open_regular(record.c_str(), O_RDONLY, 0, 1, nullptr)};
    if (fd.fd < 0 && errno == ENOENT) return std::string();
    char text[64] = {};
    ssize_t got = -1;
    if (fd.fd >= 0) {
        do got = read(fd.fd, text, sizeof text - 1);
        while (got < 0 && errno == EINTR);
    }
    if (got < 0) {
        // A record that is there but cannot be read names no group: the file is held by an
        // unknown one rather than taken for nobody's.
        YB_LOG(1, "Can't read the record of '%s': %s", rel.c_str(), strerror(errno));
        return "?";
    }
    if (got == 0) return std::string();
    text[got] = '\0';
    char* end = strchr(text, '\n');
    if (end) *end = '\0';
    return text;
}

// True when the file rel of received_files was received for group groupid.
bool received_for(const std::string& rel, uint32_t groupid) {
    return std::to_string(groupid) == received_group(rel);
}

}  // namespace

bool xf_received_record(const std::string& path, uint32_t groupid) {
    const std::string rel = received_rel(path);
    if (rel.empty()) return true;
    const std::string record = received_record(rel);
    if (record.empty() || !yb_create_path(record.substr(0, record.rfind('/')).c_str(), 0700))
        return false;
    std::string temp;
    const int fd = yb_file_open_beside(record.c_str(), 0600, &temp);
    if (fd < 0) return false;
    const std::string text = std::to_string(groupid) + "\n" + rel + "\n";
    if (!yb_file_write_all(fd, text.data(), text.size())) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    return yb_file_put_in_place(fd, AT_FDCWD, temp.c_str(), record.c_str());
}

bool xf_received_elsewhere(const std::string& path, uint32_t groupid) {
    const std::string rel = received_rel(path);
    if (rel.empty()) return false;
    const std::string group = received_group(rel);
    return !group.empty() && group != std::to_string(groupid);
}

int xf_open_shared(const std::string& path, uint32_t groupid) {
    std::vector<std::string> file;
    if (!components(path, &file) || file.empty()) return -1;
    int fd = -1;
    // A file of a received album's folder belongs to the album whose folder holds it most
    // closely (another's may lie within): it is shared with that album's group alone, and with
    // no group while two groups' albums claim that folder. Records without a group share nothing.
    const std::string group = std::to_string(groupid);
    const AlbumFolder* owner = nullptr;
    bool claimed_twice = false;
    const std::vector<AlbumFolder> albums = album_folders();
    for (const AlbumFolder& a : albums) {
        if (below(a.parts, file).empty()) continue;
        if (!owner || a.parts.size() > owner->parts.size()) {
            owner = &a;
            claimed_twice = false;
        } else if (a.parts.size() == owner->parts.size() && a.group != owner->group) {
            claimed_twice = true;
        }
    }
    if (owner && !claimed_twice && owner->group == group)
        fd = open_below(owner->folder, below(owner->parts, file));
    // The pack folders of the albums this host publishes in the group.
    for (const std::string& root : dv_published_folders(groupid)) {
        if (fd >= 0) break;
        std::vector<std::string> dir;
        if (!components(root, &dir)) continue;
        const std::string rel = below(dir, file);
        if (!rel.empty()) fd = open_below(root, rel);
    }
    // A file received under received_files for the group, outside any album folder.
    const std::string received = fd < 0 && !owner ? received_rel(path) : std::string();
    if (!received.empty() && received_for(received, groupid))
        fd = open_below(xf_received_files(), received);
    if (fd >= 0 && is_own_secret(fd)) {
        YB_LOG(1, "A file of this host's own keys or settings is never sent: %s", path.c_str());
        close(fd);
        return -1;
    }
    if (fd < 0) YB_LOG(1, "Not a shared file: %s", path.c_str());
    return fd;
}

namespace {

constexpr unsigned kAnyOwner = static_cast<unsigned>(-1);

// The receipt's file name of dir opened for reading as its checks want it.
int open_receipt_file(int dir, const std::string& name, bool own) {
    unsigned uid = kAnyOwner, gid = kAnyOwner;
    if (own) xf_receipt_owner(dir, &uid, &gid);
    return ybp_file_open_checked(dir, name.c_str(), O_RDONLY, 0, uid, kAnyOwner, 0);
}

}  // namespace

void xf_receipt_owner(int dir, unsigned* uid, unsigned* gid) {
    if (geteuid() != 0 || ybp_file_owner_in(dir, nullptr, uid, gid) != 0) {
        *uid = geteuid();
        *gid = getegid();
    }
}

int xf_receipt_open(int dir, const std::string& name, bool append, int* code, unsigned mode) {
    // Received files are the owner's alone: friends' photos are not for other local users. The
    // owner is the folder's: a file received into a user's folder is that user's.
    unsigned uid = 0, gid = 0;
    xf_receipt_owner(dir, &uid, &gid);
    const int fd = append ? ybp_file_open_checked(dir, name.c_str(), O_WRONLY | O_APPEND, 0, uid,
                                                  kAnyOwner, 0)
                          : ybp_file_open_checked(dir, name.c_str(),
                                                  O_WRONLY | O_CREAT | O_EXCL, mode, uid, gid,
                                                  YBP_CHECKED_REMAKE);
    if (fd < 0) {
        const int e = errno;
        YB_LOG(1, "%s: %s", name.c_str(), strerror(e));
        *code = e == EACCES || e == EPERM ? XF_ACCESS : append ? XF_WRITE : XF_MISSING;
        errno = e;
    }
    return fd;
}

bool xf_receipt_size(int dir, const std::string& name, bool own, uint64_t* size) {
    yb_fd fd{open_receipt_file(dir, name, own)};
    struct stat st {};
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

std::string xf_receipt_md5(int dir, const std::string& name, bool own) {
    yb_fd fd{open_receipt_file(dir, name, own)};
    std::string sum = fd.fd < 0 ? std::string() : filewright_md5_fd(fd.fd);
    if (sum.empty()) {
        const int e = errno;
        YB_LOG(1, "Can't compute the checksum of '%s': %s", name.c_str(), strerror(e));
        errno = e;
    }
    return sum;
}

bool xf_receipt_held_elsewhere(int dir, const std::string& name, const std::string& local) {
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !xf_received_elsewhere(local, yb_worker_groupid()))
        return false;
    YB_LOG(1, "'%s' was received for another group: it is not replaced", local.c_str());
    return true;
}

int xf_receipt_put(int dir, const std::string& partial, const std::string& name,
                   const std::string& local, uint64_t size, const char* md5) {
    // Size and content are read through one descriptor of the file the receipt wrote: a name
    // swapped meanwhile for anything else fails the check and is not given the final name.
    uint64_t have = 0;
    std::string sum;
    {
        yb_fd fd{open_receipt_file(dir, partial, true)};
        struct stat st {};
        if (fd.fd < 0 || fstat(fd.fd, &st) != 0) {
            YB_LOG(1, "Can't read back '%s': %s", partial.c_str(), strerror(errno));
            return XF_WRITE;
        }
        have = static_cast<uint64_t>(st.st_size);
        if (have < size) {
            // The sender ended early: what came stays for a later transfer to complete.
            YB_LOG(1, "Received %" PRIu64 " bytes of %" PRIu64, have, size);
            return XF_DIFFERS;
        }
        if (have == size && md5 && (sum = filewright_md5_fd(fd.fd)).empty()) {
            // Not read is not different: the received bytes stay for a later try.
            YB_LOG(1, "Can't compute the checksum of '%s': %s", partial.c_str(), strerror(errno));
            return XF_WRITE;
        }
    }
    if (have > size || (md5 && strcasecmp(sum.c_str(), md5) != 0)) {
        YB_LOG(1, "The received file differs from the announced one");
        unlinkat(dir, partial.c_str(), 0);
        return XF_DIFFERS;
    }
    // The name's group is checked, recorded and the file renamed under one lock, the record
    // first: a crash between them leaves this group's record on the name over this group's old
    // file, an unrecorded one or none, never another group's file.
    yb_text_ptr lockname(dorv_received_lockfile());
    yb_lock_guard lock;
    if (!lockname || !lock.take(lockname.get())) {
        YB_LOG(1, "Can't lock the received files");
        return XF_WRITE;
    }
    if (xf_receipt_held_elsewhere(dir, name, local)) return XF_DEST;
    if (!xf_received_record(local, yb_worker_groupid()))
        YB_LOG(1, "Can't record the group of '%s'", local.c_str());
    if (!yb_file_rename_at(dir, partial.c_str(), dir, name.c_str())) {
        YB_LOG(1, "Can't put '%s' in place: %s", name.c_str(), strerror(errno));
        return xf_write_code(errno);
    }
    return XF_OK;
}

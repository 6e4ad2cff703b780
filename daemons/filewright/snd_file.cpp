// DORV_SND_FILE: the sending side of a file transfer. The filewright of another host asks for a
// file of this host; version 1 names a path (or a name under received_files) and an optional
// MD5, version 2 a record list that can also locate a received album file through album.inf and
// lets the receiver keep the partial copy it holds (a status answer, then the data).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dv_album.h"
#include "filewright.h"
#include "fw_xfer.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// Reads up to XF_CHUNK bytes, short only at the end of the file. -1 on a read error.
ssize_t read_chunk(int fd, unsigned char* buf) {
    size_t got = 0;
    while (got < XF_CHUNK) {
        ssize_t r = read(fd, buf + got, XF_CHUNK - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Streams the file from its position: full chunks, then one short chunk with the last flag
// (empty when the length is a multiple of a chunk). 1, or 0 with *code 2 (send) or 4 (read,
// *reason then the system's words).
int send_chunks(PTRANS t, int fd, int* code, std::string* reason) {
    std::vector<unsigned char> buf(XF_CHUNK);
    // A peer that takes the chunks a few bytes at a time holds the worker no longer than the
    // pace allows.
    yb_worker_pace pace;
    for (;;) {
        ssize_t got = read_chunk(fd, buf.data());
        if (got < 0) {
            YB_LOG(1, "Can't read the file: %s", strerror(errno));
            if (reason) *reason = filewright_reason(errno);
            *code = XF_MISSING;
            return 0;
        }
        const bool last = static_cast<size_t>(got) < XF_CHUNK;
        // The rows of both versions: replies, the last one the answer.
        const yb_bin chunk{buf.data(), static_cast<size_t>(got)};
        if (!pace.send(t, chunk.size, [&] {
                return last ? yb_trans_answer_desc<kDorvSndFile>(t, chunk)
                            : yb_trans_reply_desc<kDorvSndFile>(t, chunk);
            })) {
            YB_LOG(1, "Can't send data to sn");
            *code = XF_SEND;
            return 0;
        }
        if (last) return 1;
    }
}

// Opens the file for reading at offset. -1 with *code 4. By path: only for the group daemon's
// own requests, which may name any file of the host and are answered to the daemon itself (a
// peer's request is served from a file opened by the walk of its shared folder), so a link a
// local user swaps in gives the daemon nothing it could not name.
int open_at(const std::string& path, uint64_t offset, int* code) {
    int fd = path[0] == '/'
                 ? nt_fopen(path.c_str(), YB_GENERIC_READ, YB_FILE_SHARE_READ, YB_NTF_OPEN_EXISTING)
                 : -1;
    if (fd < 0) {
        YB_LOG(1, "Can't open file %s: %s", path.c_str(), strerror(errno));
        *code = XF_MISSING;
        return -1;
    }
    YB_LOG(3, "Seek of %" PRIu64 " bytes", offset);
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        YB_LOG(1, "Can't seek in %s: %s", path.c_str(), strerror(errno));
        close(fd);
        *code = XF_MISSING;
        return -1;
    }
    return fd;
}

// The file to send: opened already (a shared file of a peer's request, owned here), or found
// by its path (the group daemon's own requests).
struct Source {
    const std::string& path;
    int fd;
    // The MD5, or "" with *reason (when given) telling why it cannot be computed.
    std::string md5(std::string* reason, uint64_t limit = 0) const {
        std::string sum = fd >= 0 ? filewright_md5_fd(fd, limit) : filewright_md5(path, limit);
        if (sum.empty()) {
            const int e = errno;
            YB_LOG(1, "Can't compute the checksum of %s: %s", path.c_str(), strerror(e));
            if (reason) *reason = filewright_reason(e);
        }
        return sum;
    }
    bool size(uint64_t* out) const {
        struct stat st {};
        if (fd < 0) return xf_file_size(path, out);
        if (fstat(fd, &st) != 0) return false;
        *out = static_cast<uint64_t>(st.st_size);
        return true;
    }
    int open(uint64_t offset, int* code) const {
        if (fd < 0) return open_at(path, offset, code);
        YB_LOG(3, "Seek of %" PRIu64 " bytes", offset);
        int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0 || lseek(copy, static_cast<off_t>(offset), SEEK_SET) < 0) {
            if (copy >= 0) close(copy);
            *code = XF_MISSING;
            return -1;
        }
        return copy;
    }
};

// The status answer of version 2 (one UINT4); last when no data follows.
int send_status(PTRANS t, uint32_t status, int last) {
    return yb_trans_head_desc<kDorvSndFile2>(t, status, last);
}

}  // namespace

// Version 1: the whole file, after an optional MD5 check. 1 sent; 0 with *code set.
int send_file(PTRANS t, const std::string& path, uint32_t size, const char* md5, int* code,
              int shared_fd, std::string* reason) {
    yb_fd owned{shared_fd};
    const Source src{path, shared_fd};
    *code = XF_OK;
    YB_LOG(3, "Sending %s (%u bytes expected)", path.c_str(), size);
    if (md5) {
        std::string sum = src.md5(reason);
        if (sum.empty()) {
            *code = XF_MISSING;
            return 0;
        }
        YB_LOG(1, "The checksum is %s", sum.c_str());
        if (sum != md5) {
            *code = XF_DIFFERS;
            return 0;
        }
    }
    yb_fd f{src.open(0, code)};
    if (f.fd < 0) return 0;
    return send_chunks(t, f.fd, code, reason);
}

// Version 2 with the receiver's partial copy. 1 sent; 0 with *code set, *final_sent when a
// final status answer already ended the transaction.
int send_file2(PTRANS t, const std::string& path, uint64_t orig_size, const char* orig_md5,
               uint64_t local_size, const char* local_md5, int* code, bool* final_sent,
               int shared_fd, std::string* reason) {
    yb_fd owned{shared_fd};
    const Source src{path, shared_fd};
    *code = XF_OK;
    *final_sent = false;
    auto final_status = [&](uint32_t status) {
        *code = static_cast<int>(status);
        if (!send_status(t, status, 1)) {
            YB_LOG(1, "Can't send data to sn");
            *code = XF_SEND;
            return 0;
        }
        *final_sent = true;
        return 0;
    };
    uint64_t size = 0;
    const bool exists = src.size(&size);
    if (orig_md5) {
        if (!exists) {
            YB_LOG(1, "CAN'T stat file %s", path.c_str());
            const bool absolute = !path.empty() && path[0] == '/';
            if (absolute && yb_file_parent_exist(path.c_str())) {
                YB_LOG(1, "BUT the direct parent exist");
                return final_status(XF_MISSING);
            }
            int drive = absolute ? yb_file_get_drive_type(path.c_str()) : YB_DRIVE_UNKNOWN;
            if (!absolute) {
                YB_LOG(1, "The volume DONT exist");
                return final_status(XF_NO_VOLUME);
            }
            if (drive == YB_DRIVE_FIXED) {
                YB_LOG(1, "file and parent dir DONT exist but the volume DO exist");
                return final_status(XF_NO_DIR_FIXED);
            }
            YB_LOG(1, "file and parent dir DONT exist and the volume IS NOT fixed");
            return final_status(XF_NO_DIR_OTHER);
        }
        if (size != orig_size) {
            YB_LOG(1, "Size are differents");
            return final_status(XF_DIFFERS);
        }
        // A file that cannot be read is not a different one: the receiver keeps its copy.
        std::string sum = src.md5(reason);
        if (sum.empty()) return final_status(XF_MISSING);
        YB_LOG(3, "The local checksum is %s", sum.c_str());
        if (sum != orig_md5) {
            YB_LOG(1, "checksum are differents");
            *code = XF_DIFFERS;
            return 0;
        }
    }
    uint32_t status = XF_FROM_START;
    uint64_t offset = 0;
    if (local_size != 0 && local_md5) {
        if (!exists) {
            YB_LOG(1, "The file doesn't exist");
            return final_status(XF_MISSING);
        }
        if (size <= local_size) {
            YB_LOG(1, "File is smaller here");
            return final_status(XF_MISSING);
        }
        std::string partial = src.md5(reason, local_size);
        if (partial.empty()) return final_status(XF_MISSING);
        YB_LOG(3, "The partial checksum is %s", partial.c_str());
        if (partial == local_md5) {
            status = XF_APPEND;
            offset = local_size;
        } else {
            YB_LOG(1, "Partial checksum are differents restart from begining");
        }
    }
    if (!send_status(t, status, 0)) {
        YB_LOG(1, "Can't send data to sn");
        *code = XF_SEND;
        return 0;
    }
    yb_fd f{src.open(offset, code)};
    if (f.fd < 0) return 0;
    return send_chunks(t, f.fd, code, reason);
}

int trans_snd_file(PTRANS t, int count, void** values, int* types) {
    // The request comes without the last flag from the receivers of old: no further row follows
    // it all the same, so nothing is drained.
    yb_trans_args args{count, values, types};
    const int check = yb_trans_check_args(&kDorvSndFile, count, values, types);
    if (check == TRANS_BAD_NB) {
        YB_LOG(1, "Bad number of argument needed 2 or 3");
        return yb_worker_refuse(t, kDorvSndFile, check);
    }
    if (check != TRANS_OK) {
        YB_LOG(1, "Bad type of argument need a list");
        return yb_worker_refuse(t, kDorvSndFile, check);
    }
    const std::string name = static_cast<char*>(values[0]);
    const uint32_t size = *static_cast<uint32_t*>(values[1]);
    std::string md5;
    const bool with_md5 = count == 3 && types[2] == YB_PCHAR && values[2];
    if (with_md5) md5 = static_cast<char*>(values[2]);
    args.free();

    std::string path;
    int code = XF_MISSING;
    bool found = false;
    int shared = -1;
    if (xf_peer_mode()) {
        // A peer host is sent a shared file only; anything else is missing to it, whether it
        // exists or not: a path not shared with it is looked for under received_files as a
        // missing one is.
        const uint32_t group = yb_worker_groupid();
        path = name;
        shared = xf_open_shared(path, group);
        if (shared < 0 && xf_received_name(name, &path)) shared = xf_open_shared(path, group);
        found = shared >= 0;
    } else {
        found = xf_snd1_path(name, &path);
    }
    std::string reason;
    if (found &&
        send_file(t, path, size, with_md5 ? md5.c_str() : nullptr, &code, shared, &reason))
        return 1;
    std::string message;
    if (code == XF_SEND || code == XF_ARGS) {
        YB_LOG(1, "Connection or protocol error");
        message = "Protocole error";
    } else {
        message = xf_message("The copy of file '%s' has failed", name) + reason;
    }
    return xf_answer_error(t, code, message);
}

int trans_snd_file2(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    const int check = yb_trans_check_args(&kDorvSndFile2, count, values, types);
    if (check == TRANS_BAD_NB) {
        YB_LOG(1, "Bad number of argument needed 1");
        return yb_worker_refuse(t, kDorvSndFile2, check);
    }
    if (check != TRANS_OK) {
        YB_LOG(1, "Bad type of argument need a list");
        return yb_worker_refuse(t, kDorvSndFile2, check);
    }
    XfSnd2 req;
    int32_t err = XF_OK;
    std::string message;
    const bool peer = xf_peer_mode();
    const int read = xf_snd2_request(static_cast<PLIST>(values[0]), yb_worker_groupid(), &req, &err,
                                     &message, peer);
    yb_fd opened{req.fd};
    switch (read) {
        case 1:
            break;
        case 0:
            return xf_answer_error(t, err, message);
        default:
            return 0;
    }
    int code = XF_OK;
    bool final_sent = false;
    int shared = -1;
    if (!req.refused && peer) {
        if (req.path == req.cpntname && opened.fd >= 0)
            std::swap(shared, opened.fd);
        else
            shared = xf_open_shared(req.path, yb_worker_groupid());
        req.refused = shared < 0;
    }
    if (req.refused) {
        YB_LOG(1, "Refused path for %s", req.cpntname.c_str());
        if (!send_status(t, XF_MISSING, 1)) {
            YB_LOG(1, "Can't send the transaction result");
            return 0;
        }
        return 1;
    }
    std::string reason;
    if (send_file2(t, req.path, req.orig_size, req.orig_md5, req.local_size, req.local_md5, &code,
                   &final_sent, shared, &reason))
        return 1;
    if (final_sent) return 1;
    if (code == XF_SEND || code == XF_ARGS) {
        YB_LOG(1, "Connection or protocol error");
        message = "Protocol error";
    } else {
        message = xf_message("The copy of file '%s' has failed", req.cpntname) + reason;
    }
    if (!xf_answer_error(t, code, message)) return 0;
    YB_LOG(1, "End whith error");
    return 1;
}

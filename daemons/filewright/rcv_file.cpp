// DORV_RCV_FILE and DORV_RCV_ALBUM_FILE: the group daemon makes this host fetch files from the
// peer host. Each file is asked of the peer's filewright with DORV_SND_FILE on the peer session
// (version 2 first, version 1 when the peer answers version 2 in a shape it does not know); a
// local copy of the same size and MD5 is kept as it is, a shorter one the peer confirms is
// completed, anything else is received again from the start. A partial file left by a transfer
// that broke stays for the next one to resume.
//
// Album files go to the album's folder (and the sub-path of the album pack they come from); the
// album's record is stored in album.inf first.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>

#include "dv_album.h"
#include "dv_common.h"
#include "filewright.h"
#include "fw_xfer.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "ybp_file.h"

namespace {

// 2 until the first transfer of the process (the peer is then asked whether it serves version
// 2, for the log), then 1; 0 while the current transfer has fallen back to version 1.
int g_acceptv2 = 2;

const char kRcvConnError[] = "Connection or protocol error";
const char kSucceeded[] = "The transaction succeded";

// The peer's answers are awaited within a bound: the first one, which comes after the peer has
// read the whole file for its MD5 (twice when resuming), within YB_TRANS_VALUE_WAIT and a second per 16 MiB of
// the file; each later one within YB_TRANS_VALUE_WAIT. The session's own bound comes back afterwards.
class PeerWait {
public:
    explicit PeerWait(uint64_t size) : saved_(ppeer_sess ? ppeer_sess->value_wait : 0) {
        uint64_t first = YB_TRANS_VALUE_WAIT + size / (16u << 20);
        set(first > INT32_MAX ? INT32_MAX : static_cast<int>(first));
    }
    ~PeerWait() { set(saved_); }
    void later() { set(YB_TRANS_VALUE_WAIT); }
    PeerWait(const PeerWait&) = delete;
    PeerWait& operator=(const PeerWait&) = delete;

private:
    void set(int seconds) {
        if (ppeer_sess) ppeer_sess->value_wait = seconds;
    }
    int saved_;
};

// The code of a first answer that is not a status of data to come (0 when it is 28 or 29).
int first_answer_code(int n, void** v, int* ty, bool* append) {
    const bool number = n >= 1 && (ty[0] == YB_INT4 || ty[0] == YB_UINT4);
    const int first = number ? filewright_int_value(v[0], ty[0]) : XF_ARGS;
    if (n == 1 && number) {
        switch (first) {
            case XF_FROM_START:
                YB_LOG(3, "Restart from the begining");
                return XF_OK;
            case XF_APPEND:
                YB_LOG(3, "Append data : recovery");
                *append = true;
                return XF_OK;
            case XF_MISSING:
            case XF_NO_DIR_FIXED:
                YB_LOG(1, "The file don't exist on remote peer");
                return XF_MISSING;
            case XF_DIFFERS:
                YB_LOG(1, "The file has changed on remote host or is not complete");
                return XF_MISSING;
            case XF_NO_VOLUME:
                YB_LOG(1, "The file and the volume don't exist on peer");
                return first;
            case XF_NO_DIR_OTHER:
                YB_LOG(1, "The file don't exist but the volume is not a fixed drive");
                return first;
            default:
                YB_LOG(1, "got received: error: %d", first);
                return first != XF_OK ? first : XF_ARGS;
        }
    }
    if (n == 3 && number && first == TRANS_ERROR) {
        YB_LOG(1, "The file don't exist on remote peer");
        int c = filewright_int_value(v[1], ty[1]);
        return c != XF_OK ? c : XF_ARGS;
    }
    YB_LOG(1, "Got error %d", first);
    return first != XF_OK ? first : XF_ARGS;
}

// Sends the version 2 request and reads its status answer; on success *fd is the local file
// ready for the data and *last says whether the status ended the answer. 0 with *code set.
PTRANS start_v2(const std::string& src, int dir, const std::string& local, uint64_t size,
                const char* md5, uint32_t albumid, const char* root, uint64_t local_size,
                const std::string& local_md5, int* fd, bool* last_seen, int* code) {
    yb_list_ptr req(yb_list_newlist());
    if (!req) {
        YB_LOG(1, "Can't allocate list");
        *code = XF_MEMORY;
        return nullptr;
    }
    bool ok = yb_list_addlprop(req.get(), "CPNTNAME", src.c_str()) &&
              yb_list_addlprop(req.get(), "ORIG_SIZE", std::to_string(size).c_str());
    if (ok && md5) ok = yb_list_addlprop(req.get(), "ORIG_CHECKSUM", md5);
    if (ok && albumid) ok = yb_list_addlprop(req.get(), "ALBUMID", std::to_string(albumid).c_str());
    if (ok && root) ok = yb_list_addlprop(req.get(), "ROOT_PATH", root);
    if (ok && !local_md5.empty())
        ok = yb_list_addlprop(req.get(), "LOCAL_CHECKSUM", local_md5.c_str()) &&
             yb_list_addlprop(req.get(), "LOCAL_SIZE", std::to_string(local_size).c_str());
    if (!ok) {
        YB_LOG(1, "Can't allocate list");
        *code = XF_MEMORY;
        return nullptr;
    }
    PTRANS tr = yb_trans_send_desc<kDorvSndFile2>(ppeer_sess, 0, req.get());
    if (!tr) {
        YB_LOG(1, "Can't start the transaction DORV_SND_FILE");
        *code = XF_SEND;
        return nullptr;
    }
    int last = 0;
    yb_trans_args row;
    const int got = row.read(tr, &last);
    if (!got) {
        YB_LOG(1, "Can't receive file");
        yb_trans_close(tr);
        *code = XF_SEND;
        return nullptr;
    }
    bool append = false;
    *code = first_answer_code(row.count, row.values, row.types, &append);
    *last_seen = last != 0;
    if (*code == XF_OK) *fd = xf_receipt_open(dir, local, append, code);
    if (*code != XF_OK) {
        yb_worker_drain(tr, *last_seen);
        yb_trans_close(tr);
        return nullptr;
    }
    return tr;
}

PTRANS start_v1(const std::string& src, int dir, const std::string& local, uint64_t size,
                const char* md5, int* fd, int* code) {
    const uint32_t low = static_cast<uint32_t>(size);
    PTRANS tr = md5 ? yb_trans_send_desc<kDorvSndFile>(ppeer_sess, 0, src.c_str(), low, md5)
                    : yb_trans_send_desc<kDorvSndFile>(ppeer_sess, 0, src.c_str(), low);
    if (!tr) {
        YB_LOG(1, "Can't start the transaction DORV_SND_FILE");
        *code = XF_SEND;
        return nullptr;
    }
    *fd = xf_receipt_open(dir, local, false, code);
    if (*fd < 0) {
        yb_worker_drain(tr, false);
        yb_trans_close(tr);
        return nullptr;
    }
    return tr;
}

// Sets the element's outcome (the table of outcomes); other_comment for a failure whose code
// has no text of its own, or for every failure of an album file.
void set_outcome(PELEM e, int ok, int code, bool album, const std::string& failed_comment) {
    yb_list_modprop(e, "RESULT", ok ? "1" : "0");
    yb_list_modprop(e, "ERR_CODE", std::to_string(code).c_str());
    const char* comment = "";
    if (ok) {
        if (code == XF_PRESENT) yb_list_modprop(e, "ALREADY_EXIST", "1");
    } else if (album) {
        comment = failed_comment.c_str();
    } else if (code == XF_MISSING || code == XF_NO_DIR_FIXED) {
        comment = "File don't exist on the remote host";
    } else if (code == XF_NO_VOLUME) {
        comment = "The volume don't exist on the remote host";
    } else if (code == XF_NO_DIR_OTHER) {
        comment = "The file don't exist but the drive is not fixed";
    } else if (code == XF_DIFFERS) {
        comment = "The file received differs from the announced one";
    } else if (code == XF_DEST) {
        comment = "The destination is refused: its folder cannot be made, or the file there was "
                  "received for another group";
    } else {
        YB_LOG(1, "Unknown error: %d", code);
        comment = "Error not treated";
    }
    yb_list_modprop(e, "COMMENT", comment);
}

// Codes 2 and 3 stop the list: this element and every later one failed with the code.
void stop_list(PELEM from, int code) {
    YB_LOG(1, "%s", kRcvConnError);
    for (PELEM e = from; e; e = e->pnext) {
        yb_list_modprop(e, "RESULT", "0");
        yb_list_modprop(e, "COMMENT", kRcvConnError);
        yb_list_modprop(e, "ERR_CODE", std::to_string(code).c_str());
    }
}

// The checks of both handlers before the list: the request against its description (one LIST
// value). 0 when the error answer was given.
int list_checks(const yb_trans_desc* desc, PTRANS t, int count, int* types, void** values,
                int* answered) {
    yb_worker_drain(t, t->req_last != 0);
    const int check = yb_trans_check_args(desc, count, values, types);
    if (check == TRANS_BAD_NB) {
        YB_LOG(1, "Bad number of argument needed 1");
        *answered = yb_worker_refuse(t, *desc, check);
        return 0;
    }
    if (check != TRANS_OK) {
        YB_LOG(1, "Bad type of argument need a list");
        *answered = yb_worker_refuse(t, *desc, check);
        return 0;
    }
    return 1;
}

// The element's CHECKSUM (null when absent) and SIZE; false when SIZE is missing or not a
// number (logged).
bool checksum_and_size(PELEM e, const char** md5, uint64_t* size) {
    *md5 = yb_list_getprop(e, "CHECKSUM");
    if (!*md5) YB_LOG(3, "The checksum is not computed");
    if (!xf_parse_u64(yb_list_getprop(e, "SIZE"), size)) {
        YB_LOG(1, "Can't get original size");
        return false;
    }
    return true;
}

}  // namespace

// The name a file is received under until it is whole and checked: ".NAME.GROUP.kelno-part"
// beside it. A transfer that breaks leaves it for the next one of the same group to resume (a
// receipt for another group never sees it, nor is offered its size and MD5); the final name is
// only ever given to a file of the announced size and MD5.
namespace {

std::string partial_name(const std::string& name) {
    return "." + name + "." + std::to_string(yb_worker_groupid()) + ".kelno-part";
}

// A file received under received_files may be sent again only to a peer of the group it was
// received for.
void record_group(const std::string& local) {
    if (!xf_received_record(local, yb_worker_groupid()))
        YB_LOG(1, "Can't record the group of '%s'", local.c_str());
}

}  // namespace

int rcv_file(const std::string& src, const std::string& dst, uint64_t size, const char* md5,
             uint32_t albumid, const char* root, int* code) {
    *code = XF_OK;
    std::string local;
    *code = xf_local_path(src, dst, &local);
    if (*code != XF_OK) return 0;
    // The destination is reached from "/" one folder at a time, made where missing, and no
    // link on the way is followed: a folder that a local user replaced by a link is refused.
    const std::string folder = local.substr(0, local.rfind('/'));
    // A missing folder is made for the owner of the folder it is made in.
    yb_fd dir{ybp_dir_open_nofollow(folder.empty() ? "/" : folder.c_str(), 0700,
                                    YBP_DIR_OWNED_AS_PARENT)};
    if (dir.fd < 0) {
        YB_LOG(1, "Can't create the path '%s' '%s'", dst.c_str(),
               errno == ELOOP || errno == ENOTDIR ? "a symbolic link on the way is refused"
                                                  : strerror(errno));
        *code = XF_DEST;
        return 0;
    }
    const std::string name = xf_last_name(local);
    const std::string partial = partial_name(name);
    // A file of received_files received for another group is never received into (checked
    // again before the rename).
    if (xf_receipt_held_elsewhere(dir.fd, name, local)) {
        *code = XF_DEST;
        return 0;
    }

    // A local copy: the same file, or a partial one to complete.
    uint64_t local_size = 0, have = 0;
    std::string local_md5;
    if (!md5) {
        YB_LOG(3, "The checksum has not been sent");
    } else if (xf_receipt_size(dir.fd, name, false, &have) && have == size && size > 0 &&
               strcasecmp(xf_receipt_md5(dir.fd, name, false).c_str(), md5) == 0) {
        YB_LOG(1, "We already have the same file");
        *code = XF_PRESENT;
        record_group(local);
        return 1;
    } else if (xf_receipt_size(dir.fd, partial, true, &have) && have > 0) {
        // Only a partial file that passes the check is offered (one planted or swapped at its
        // name is received again from the start, made anew).
        YB_LOG(1, "We got partially the file %" PRIu64 " != %" PRIu64, have, size);
        // Only a shorter copy can be the start of the file; a longer one is received again.
        if (have < size) {
            local_md5 = xf_receipt_md5(dir.fd, partial, true);
            local_size = have;
        }
    } else {
        YB_LOG(3, "The file doesn't exist localy");
    }

    PeerWait wait(size);
    if (g_acceptv2 == 2) {
        if (yb_trans_check(ppeer_sess, kDorvSndFile2.name, kDorvSndFile2.version))
            YB_LOG(1, "The trans DORV_SND_FILE V(2) IS suported by the remote peer");
        else
            YB_LOG(1, "The trans DORV_SND_FILE V(2) IS NOT suported by the remote peer");
    }
    g_acceptv2 = 1;

    for (;;) {
        int fd = -1;
        bool last_seen = false;
        PTRANS tr = g_acceptv2 ? start_v2(src, dir.fd, partial, size, md5, albumid, root,
                                          local_size, local_md5, &fd, &last_seen, code)
                               : start_v1(src, dir.fd, partial, size, md5, &fd, code);
        if (!tr) return 0;
        // Version 1 has no status answer: its first data comes after the sender's MD5 check.
        if (g_acceptv2) wait.later();
        // The file may grow to the announced size, counted from where the data starts.
        struct stat at {};
        const uint64_t start = fstat(fd, &at) == 0 ? static_cast<uint64_t>(at.st_size) : 0;
        const uint64_t room = size > start ? size - start : 0;
        XfRows rows = last_seen ? XF_ROWS_DONE : xf_receive_rows(tr, fd, code, &last_seen, room);
        xf_close_written(fd, &rows, code);
        if (rows == XF_ROWS_ODD && g_acceptv2) {
            YB_LOG(1, "The version 2 is not supported try V1");
            g_acceptv2 = 0;
            yb_worker_drain(tr, last_seen);
            yb_trans_close(tr);
            continue;
        }
        if (rows == XF_ROWS_ODD) {
            YB_LOG(1, "Bad number or bad type of arguments");
            *code = XF_ARGS;
        }
        if (rows != XF_ROWS_DONE) yb_worker_drain(tr, last_seen);
        yb_trans_close(tr);
        // More than announced: what was written is not the file.
        if (rows == XF_ROWS_FAILED && *code == XF_DIFFERS) unlinkat(dir.fd, partial.c_str(), 0);
        if (rows != XF_ROWS_DONE) return 0;
        *code = xf_receipt_put(dir.fd, partial, name, local, size, md5);
        return *code == XF_OK;
    }
}

int trans_rcv_file(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    int answered = 0;
    if (!list_checks(&kDorvRcvFile, t, count, types, values, &answered)) return answered;
    PLIST l = static_cast<PLIST>(values[0]);
    const std::string received = xf_received_files();
    for (PELEM e = l->phead; e; e = e->pnext) {
        const char* src = yb_list_getprop(e, "SRC_PATH");
        if (!src) {
            YB_LOG(1, "Can't get source path");
            return xf_answer_error(t, XF_ARGS, "Can't get SRC_STOTRAGEID");
        }
        const char* dst = yb_list_getprop(e, "DST_PATH");
        if (!dst || !*dst) {
            YB_LOG(3, "Can't get destination path: use default");
            if (!yb_list_modprop(e, "DST_PATH", received.c_str()))
                return xf_answer_error(t, XF_MEMORY, "Can't allocate memory");
            dst = yb_list_getprop(e, "DST_PATH");
        }
        const char* md5 = nullptr;
        uint64_t size = 0;
        if (!checksum_and_size(e, &md5, &size))
            return xf_answer_error(t, XF_ARGS, "Can't get SIZE");
        if (!filewright_start_service("serv_fs"))
            return xf_answer_error(t, XF_SEND,
                                   yb_worker_peer_service_failure("the host that sends the file"));
        int code = XF_OK;
        int ok = rcv_file(src, dst, size, md5, 0, nullptr, &code);
        if (code == XF_SEND || code == XF_ARGS) {
            stop_list(e, code);
            return xf_answer_list<kDorvRcvFile>(t, l, kRcvConnError);
        }
        set_outcome(e, ok, code, false, std::string());
    }
    return xf_answer_list<kDorvRcvFile>(t, l, kSucceeded);
}

int trans_rcv_album_file(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    int answered = 0;
    if (!list_checks(&kDorvRcvAlbumFile, t, count, types, values, &answered)) return answered;
    PLIST l = static_cast<PLIST>(values[0]);
    yb_elem_ptr record(yb_list_newelem());
    if (!record || !yb_list_copy_list2elem(record.get(), l)) {
        YB_LOG(1, "Bad end");
        return 0;
    }
    const char* name = yb_list_getprop(record.get(), "ALBUM_NAME");
    const char* base = yb_list_getprop(record.get(), "ALBUMMGT_PATHNAME");
    std::string folder;
    // A record whose folder would lie elsewhere than the user's folder or received_files is
    // not stored: nothing may ever be placed through it.
    if (name && base && !dv_album_folder(record.get(), &folder))
        return xf_answer_error(t, XF_DEST, "Bad album folder");
    switch (dv_album_replace(record.get(), yb_worker_groupid())) {
        case DV_ALBUM_OK:
            break;
        case DV_ALBUM_WRITE:
            YB_LOG(1, "The album list could not be written");
            break;
        case DV_ALBUM_NO_LOCK:
        case DV_ALBUM_NO_ID:
            return xf_answer_error(t, XF_ARGS, "Can't get ALBUMID");
        default:
            YB_LOG(1, "Bad end");
            return 0;
    }
    if (!name || !base)
        return xf_answer_error(t, XF_ARGS, "Can't find the album info (path or name)");
    // The album's own folder, as the stored record names it (another album's is never taken).
    if (!dv_album_folder(record.get(), &folder))
        return xf_answer_error(t, XF_DEST, "Bad album folder");
    YB_LOG(3, "albumname: '%s' albumpath %s", name, base);
    uint32_t albumid = 0;
    if (!yb_worker_parse_u32(yb_list_getprop(record.get(), "ALBUM_ID"), &albumid)) albumid = 0;

    for (PELEM e = l->phead; e; e = e->pnext) {
        const char* src = yb_list_getprop(e, "SRC_PATH");
        if (!src) {
            YB_LOG(1, "Can't get source path");
            return xf_answer_error(t, XF_ARGS, "Can't get SRC_PATH");
        }
        const char* pack = yb_list_getprop(e, "ALBUMPACK_PATHNAME");
        std::string sub;
        dv_subpath_status sp = pack ? dv_album_subpath(pack, src, &sub) : DV_SUBPATH_NONE;
        std::string dest = folder;
        if (sp == DV_SUBPATH_FOUND && !dv_album_join(folder, sub, &dest)) sp = DV_SUBPATH_REFUSED;
        yb_list_modprop(e, "DST_PATH", dest.c_str());
        const char* md5 = nullptr;
        uint64_t size = 0;
        if (!checksum_and_size(e, &md5, &size))
            return xf_answer_error(t, XF_ARGS, "Can't get SIZE");
        if (!filewright_start_service("serv_fs"))
            return xf_answer_error(t, XF_SEND,
                                   yb_worker_peer_service_failure("the host that sends the file"));
        const std::string failed = xf_message("The copy of file '%s' has failed", src);
        if (sp == DV_SUBPATH_REFUSED) {
            set_outcome(e, 0, XF_DEST, true, failed);
            continue;
        }
        const std::string file = xf_last_name(src);
        std::string flat, moved;
        // A copy received flat before the album had sub-folders moves to its sub-folder.
        if (sp == DV_SUBPATH_FOUND && md5 && yb_file_is_single_name(file.c_str()) &&
            dv_album_join(folder, file, &flat) && dv_album_join(dest, file, &moved))
            filewright_find_and_move_file(flat, moved, md5);
        int code = XF_OK;
        int ok = rcv_file(src, dest, size, md5, albumid, pack, &code);
        if (code == XF_SEND || code == XF_ARGS) {
            stop_list(e, code);
            return xf_answer_list<kDorvRcvAlbumFile>(t, l, kRcvConnError);
        }
        set_outcome(e, ok, code, true, failed);
    }
    return xf_answer_list<kDorvRcvAlbumFile>(t, l, kSucceeded);
}

int filewright_find_and_move_file(const std::string& old_path, const std::string& new_path,
                                  const char* md5) {
    // A copy onto itself would empty the file before its removal.
    if (old_path == new_path) return 0;
    // Both folders are reached from "/" without following a link (the new one made where
    // missing), the file itself is never a link: a folder a local user swapped for a link
    // neither gives nor takes the file.
    const size_t old_slash = old_path.rfind('/'), new_slash = new_path.rfind('/');
    if (old_slash == std::string::npos || new_slash == std::string::npos) return 0;
    const std::string old_folder = old_path.substr(0, old_slash);
    const std::string new_folder = new_path.substr(0, new_slash);
    yb_fd from{ybp_dir_open_nofollow(old_folder.empty() ? "/" : old_folder.c_str(), -1)};
    const std::string old_name = old_path.substr(old_slash + 1);
    uint64_t size = 0;
    if (from.fd < 0 || !xf_receipt_size(from.fd, old_name, false, &size)) {
        YB_LOG(3, "The file don't exist");
        return 0;
    }
    std::string sum = xf_receipt_md5(from.fd, old_name, false);
    if (sum.empty()) return 0;
    if (!md5 || sum != md5) {
        YB_LOG(1, "The file has changed");
        unlinkat(from.fd, old_name.c_str(), 0);
        return 0;
    }
    yb_fd to{ybp_dir_open_nofollow(new_folder.empty() ? "/" : new_folder.c_str(), 0700,
                                   YBP_DIR_OWNED_AS_PARENT)};
    if (to.fd < 0 || !yb_file_rename_at(from.fd, old_name.c_str(), to.fd,
                                        new_path.substr(new_slash + 1).c_str())) {
        YB_LOG(1, "Can't move the file: %s", strerror(errno));
        return 0;
    }
    return 1;
}

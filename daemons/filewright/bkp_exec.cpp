// DORV_BKP_EXEC: the group daemon names one component (a file or a folder); filewright sends
// it to the storage node as one backup stream in DORV_BKP_FILE, on the peer session, and
// answers with the figures the daemon records (checksum, data size, file size, time).
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filewright.h"
#include "vault_trans.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "ybp_file.h"

namespace {

// Messages quoting a component, as the restore handler writes them.
std::string (*const quoted)(const char*, const std::string&) = filewright_quoted;

enum {
    ERR_SEND = 2,
    ERR_ARGS = 3,
    ERR_MISSING = 4,  // missing, or its file cannot be opened or read
    ERR_CRYPT = 14,
    ERR_MEMORY = 15,
    ERR_DIGEST = 16,
    ERR_SKIPPED = 27,  // a symbolic link or another special file: not backed up
};

const char kProtocolError[] = "Protocol error with the Storage node";

// The failure answer: result 5, the error code, the message.
int answer_error(PTRANS t, int32_t code, const std::string& message) {
    return yb_worker_fail(t, TRANS_ERROR, code, message.c_str());
}

// The message of a component that failed: the cause, where one is known, after the fact.
std::string failed_text(const std::string& path, const std::string& cause) {
    std::string m = quoted("The backup of component '%s' has failed", path);
    return cause.empty() ? m : m + ": " + cause;
}

// One value of the backup stream: a further request row of DORV_BKP_FILE.
int send_block_value(void* ctx, const unsigned char* bytes, size_t len, int last) {
    return yb_trans_more_desc<kDorvBkpFile>(static_cast<PTRANS>(ctx), yb_bin{bytes, len}, last);
}

// Sends one component; 1, or 0 with *err set and *cause (when known) telling why in words. fd
// is the open file when its content is sent.
int send_cpnt(PTRANS master, uint32_t storageid, uint32_t snid, const BkStat& st, int flag,
              int fd, std::string* checksum, uint64_t* datasize, int32_t* err,
              std::string* cause) {
    PTRANS bt = yb_trans_send_desc<kDorvBkpFile>(ppeer_sess, 0, storageid, snid);
    if (!bt) {
        YB_LOG(1, "Error starting transaction DORV_BKP_FILE to vaultwright");
        *err = ERR_SEND;
        return 0;
    }
    BkWriteResult w;
    bool sent = bk_stream_write(filewright_key(), flag, st, fd, send_block_value, bt, &w);
    *datasize = w.datasize;
    if (!sent && w.error != ERR_SEND) {
        // The stream cannot be finished (a read of the file failed): a failure row ends it in
        // place of the closing value, so that the node drops the block.
        YB_LOG(1, "Stream of the component cut short (error %d)", w.error);
        int32_t result = TRANS_ERROR;
        int32_t code = w.error;
        const char* text = code == ERR_MISSING ? "Can't read the file" : "Can't encrypt data";
        if (code == ERR_MISSING)
            *cause = std::string("the file cannot be read (") + strerror(w.read_errno) + ")";
        else if (code == ERR_CRYPT)
            *cause = "its data cannot be encrypted";
        if (!yb_trans_write_values(bt, 1, result, code, text)) w.error = ERR_SEND;
    }
    if (!sent) {
        *err = w.error;
        // The node answers the failure row too; its answer is read and dropped.
        if (w.error != ERR_SEND) yb_worker_drain(bt, false);
        yb_trans_close(bt);
        return 0;
    }
    *checksum = w.checksum;

    int last = 0;
    int ok = 0;
    yb_trans_args row;
    const int got = row.read(bt, &last);
    if (!got) {
        YB_LOG(1, "Error waiting for the return");
        *err = ERR_SEND;
    } else if (row.count == 2 && row.types[0] == YB_INT4 &&
               filewright_int_value(row.values[0], row.types[0]) == TRANS_OK) {
        ok = 1;
    } else if (row.count == 3 && row.types[0] == YB_INT4 &&
               filewright_int_value(row.values[0], row.types[0]) == TRANS_ERROR &&
               (row.types[1] == YB_INT4 || row.types[1] == YB_UINT4)) {
        *err = filewright_int_value(row.values[1], row.types[1]);
        const char* node_text =
            row.types[2] == YB_PCHAR && row.values[2] ? static_cast<char*>(row.values[2]) : "";
        YB_LOG(1, "The storage node refused the block: %d %s", *err, node_text);
        *cause = std::string("the storage node refused it (") + node_text + ")";
        if (*err == 0) *err = ERR_ARGS;  // a failure must not read as success
    } else {
        if (row.count == 2 || row.count == 3) yb_trans_snd_msg(master, kProtocolError);
        *err = ERR_ARGS;
    }
    bool read_ok = row.count > 0 || ok;
    if (read_ok && !last) yb_worker_drain(bt, false);
    yb_trans_close(bt);
    return ok;
}

// A component's path as the calls that take a path reach it: its last name within its folder,
// the folder reached from "/" without following a link and held open (ybp_file_entry_path). "/"
// itself is root's and taken as it is. ok() is false, errno set, when the folder is not reached.
class BkpSource {
public:
    explicit BkpSource(std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const size_t slash = path.rfind('/');
        if (path == "/") {
            path_ = path;
            return;
        }
        if (slash == std::string::npos) {
            errno = ENOENT;
            return;
        }
        dir_.fd = ybp_dir_open_nofollow(slash == 0 ? "/" : path.substr(0, slash).c_str(), -1);
        char buf[PATH_MAX];
        if (dir_.fd >= 0 &&
            ybp_file_entry_path(dir_.fd, path.substr(slash + 1).c_str(), buf, sizeof buf) >= 0)
            path_ = buf;
    }
    bool ok() const { return !path_.empty(); }
    const char* path() const { return path_.c_str(); }

private:
    yb_fd dir_;
    std::string path_;
};

}  // namespace

int trans_bkp_exec(PTRANS t, int count, void** values, int* types) {
    const int check = yb_trans_check_args(&kDorvBkpExec, count, values, types);
    yb_trans_args args{count, values, types};
    if (check != TRANS_OK) {
        yb_worker_drain(t, t->req_last != 0);
        return yb_worker_refuse(t, kDorvBkpExec, check);
    }
    uint32_t storageid = *static_cast<uint32_t*>(values[0]);
    std::string path = static_cast<char*>(values[1]);
    uint32_t snid = *static_cast<uint32_t*>(values[2]);
    int flag = *static_cast<uint16_t*>(values[3]);
    uint32_t scan_time = *static_cast<uint32_t*>(values[4]);
    args.free();
    yb_worker_drain(t, t->req_last != 0);
    YB_LOG(5, "Backup of '%s' (storage %u, snid %u, flag %d)", path.c_str(), storageid, snid,
           flag);
    // Other flags would print a block type that the reader takes for another (9 and up: an
    // encrypted stream).
    if (flag < BK_FLAG_COSMETIC || flag > BK_FLAG_BOTH)
        return yb_worker_refuse(t, kDorvBkpExec, TRANS_BAD_TYP);
    // Never a clear stream unless the user turned encryption off.
    if (filewright_key_state() == BK_KEY_UNUSABLE) {
        YB_LOG(1, "No usable data key: the component is not sent");
        return answer_error(t, ERR_CRYPT,
                            failed_text(path, "this host's data key cannot be used"));
    }
    if (!filewright_start_sn()) {
        return answer_error(t, ERR_SEND, yb_worker_peer_service_failure("the storage host"));
    }

    todosdir(path.data());
    path.resize(strlen(path.c_str()));
    // The component is reached from "/" one folder at a time without following a link, then
    // looked at, opened and read again through its folder's descriptor alone: a folder of its
    // path that a local user swapped for a link is refused, never followed, and a link in its
    // own place is described, never followed.
    const BkpSource entry(path);
    BkStat st;
    int64_t size = 0;
    if (!entry.ok() || !bk_stat(entry.path(), &st, &size)) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return answer_error(t, ERR_MISSING, quoted("The component '%s' doesn't exist", path));
        YB_LOG(1, "Can't look at '%s': %s", path.c_str(), strerror(e));
        return answer_error(
            t, ERR_MISSING,
            failed_text(path, std::string("it cannot be looked at (") + strerror(e) + ")"));
    }
    bool is_file = bk_mode_is_file(st.mode);
    if (!is_file && !bk_mode_is_dir(st.mode)) {
        // A link is neither followed nor stored: its block would come back as an empty file in
        // its place. Nor is a fifo, socket or device, whose reading never ends or has effects.
        const bool link = (st.mode & BK_MODE_TYPE) == YB_S_IFLNK;
        YB_LOG(1, "'%s' is %s: not backed up", path.c_str(),
               link ? "a symbolic link" : "not a regular file or a folder");
        return answer_error(t, ERR_SKIPPED,
                            quoted(link ? "The component '%s' is a symbolic link: links are "
                                          "not backed up"
                                        : "The component '%s' is not a regular file or a "
                                          "folder: it is not backed up",
                                   path));
    }
    int fd = -1;
    if (is_file && flag != BK_FLAG_COSMETIC) {
        // Opened before the block transaction starts: a file that cannot be read sends nothing.
        fd = nt_fopen(entry.path(), YB_GENERIC_READ, YB_FILE_SHARE_READ,
                      YB_NTF_OPEN_EXISTING | YB_NTF_NOFOLLOW | YB_NTF_SEQUENTIAL);
        if (fd < 0) {
            const int e = errno;
            YB_LOG(1, "Can't open '%s': %s", path.c_str(), strerror(e));
            return answer_error(
                t, ERR_MISSING,
                failed_text(path, std::string("the file cannot be read (") + strerror(e) + ")"));
        }
    }
    int32_t mode_time = std::max(st.mtime, st.ctime);
    std::string checksum, cause;
    if (is_file && flag == BK_FLAG_COSMETIC && static_cast<uint32_t>(mode_time) != scan_time) {
        // Computed before the block is sent: a checksum that cannot be had fails the component
        // with nothing stored for it.
        YB_LOG(3, "file has changed between scan and now");
        const yb_fd again{nt_fopen(entry.path(), YB_GENERIC_READ, YB_FILE_SHARE_READ,
                                   YB_NTF_OPEN_EXISTING | YB_NTF_NOFOLLOW | YB_NTF_SEQUENTIAL)};
        checksum = again.fd < 0 ? std::string() : filewright_md5_fd(again.fd);
        if (checksum.empty()) {
            // Opening it (too many open files) or reading it failed: the reason follows.
            const int e = errno;
            YB_LOG(1, "Can't compute the checksum of '%s': %s", path.c_str(), strerror(e));
            return answer_error(t, ERR_DIGEST, quoted("CAN'T compute checksum on '%s'", path) +
                                                   filewright_reason(e));
        }
    }
    uint64_t datasize = 0;
    int32_t err = 0;
    std::string content_sum;
    int sent = send_cpnt(t, storageid, snid, st, flag, fd, &content_sum, &datasize, &err, &cause);
    if (fd >= 0) close(fd);
    if (!sent) {
        return answer_error(t, err, err == ERR_SEND || err == ERR_ARGS
                                        ? std::string("Connection error with the sn")
                                        : failed_text(path, cause));
    }
    if (checksum.empty()) checksum = content_sum;

    const char* limit_text = getpref("CHECKSUM_LIMIT");
    long long limit = limit_text ? strtoll(limit_text, nullptr, 10) : 0;
    PLIST list = yb_list_newlist();
    if (!list) return answer_error(t, ERR_MEMORY, "Memory error");
    char num[32];
    bool ok = true;
    if (!checksum.empty() && size >= limit) ok = yb_list_addlprop(list, "CHECKSUM", checksum.c_str());
    snprintf(num, sizeof num, "%" PRIu64, datasize);
    ok = ok && yb_list_addlprop(list, "DATASIZE", num);
    snprintf(num, sizeof num, "%" PRId64, size);
    ok = ok && yb_list_addlprop(list, "FILESIZE", num);
    ok = ok && yb_list_addlprop(list, "CPNT_INODE", "0");
    ok = ok && yb_list_addlprop(list, "DEVID", "0");
    snprintf(num, sizeof num, "%" PRId32, mode_time);
    ok = ok && yb_list_addlprop(list, "MODE_TIME", num);
    if (!ok) {
        yb_list_del(list);
        return answer_error(t, ERR_MEMORY, "Memory error");
    }
    std::string message = quoted("The component '%s' has been correctly backed up", path);
    int answered =
        yb_trans_answer_desc<kDorvBkpExec>(t, int32_t{TRANS_OK}, list, message.c_str());
    if (!answered) YB_LOG(1, "Can't send the transaction result");
    yb_list_del(list);
    return answered;
}

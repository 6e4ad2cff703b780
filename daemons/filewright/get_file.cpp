// DORV_GET_FILE: the party at the other end of the served session (a group daemon: the
// transaction is not served to a peer host) puts one file on this host. The request's list
// describes the file; its contents follow on the same transaction as binary values. The file is
// stored under received_files by its last name, through a temporary file renamed into place
// once whole, so a fetch that fails keeps the earlier copy.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>

#include "dv_album.h"
#include "filewright.h"
#include "fw_xfer.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "ybp_file.h"

namespace {

const char kConnError[] = "Connection or protocol error";

}  // namespace

// Reads the contents that follow the request into path. 1 stored; 0 with *code set, the rest
// of the contents read and dropped, the earlier file at path untouched. The end is the peer's
// receipt's own (xf_receipt_put): the announced size and MD5 checked, the name's group checked,
// recorded and the file renamed under the received files' lock, so that a file received for
// another group is never replaced nor its record taken over.
int get_file(PTRANS t, const std::string& filename, const std::string& path, uint64_t size,
             const char* md5, int* code) {
    *code = XF_OK;
    YB_LOG(3, "Receiving %s (%" PRIu64 " bytes announced) into %s", filename.c_str(), size,
           path.c_str());
    bool last_seen = t->req_last != 0;
    const std::string folder = path.substr(0, path.rfind('/'));
    yb_fd dir{ybp_dir_open_nofollow(folder.c_str(), 0755)};
    if (dir.fd < 0) {
        YB_LOG(1, "Can't create the path '%s' '%s'", folder.c_str(), strerror(errno));
        *code = XF_DEST;
        yb_worker_drain(t, last_seen);
        return 0;
    }
    const std::string name = xf_last_name(path);
    if (xf_receipt_held_elsewhere(dir.fd, name, path)) {
        *code = XF_DEST;
        yb_worker_drain(t, last_seen);
        return 0;
    }
    filewright_remove_dead_temporaries(dir.fd);
    const std::string temp = xf_last_name(filewright_temp_name(path));
    int fd = xf_receipt_open(dir.fd, temp, false, code, 0644);
    if (fd < 0) {
        yb_worker_drain(t, last_seen);
        return 0;
    }
    // A request that came as the last row has no contents: it is not a file.
    XfRows rows = last_seen ? XF_ROWS_ODD : xf_receive_rows(t, fd, code, &last_seen, size);
    if (rows == XF_ROWS_ODD) {
        YB_LOG(1, "Bad number or bad type of arguments");
        *code = XF_ARGS;
    }
    xf_close_written(fd, &rows, code);
    if (rows == XF_ROWS_DONE) {
        *code = xf_receipt_put(dir.fd, temp, name, path, size, md5);
        if (*code == XF_OK) return 1;
        rows = XF_ROWS_FAILED;
    }
    unlinkat(dir.fd, temp.c_str(), 0);
    yb_worker_drain(t, last_seen);
    return 0;
}

int trans_get_file(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    // After a refused request the sender's contents are read and dropped, so that the session
    // stays in step.
    auto refuse_args = [&](int check) {
        yb_worker_drain(t, t->req_last != 0);
        return yb_worker_refuse(t, kDorvGetFile, check);
    };
    auto refuse = [&](const char* message) {
        yb_worker_drain(t, t->req_last != 0);
        return xf_answer_error(t, XF_ARGS, message);
    };
    const int check = yb_trans_check_args(&kDorvGetFile, count, values, types);
    if (check == TRANS_BAD_NB) {
        YB_LOG(1, "Bad number of argument needed 1");
        return refuse_args(check);
    }
    if (check != TRANS_OK) {
        YB_LOG(1, "Bad type of argument need a list");
        return refuse_args(check);
    }
    PLIST l = static_cast<PLIST>(values[0]);
    yb_elem_ptr record(yb_list_newelem());
    if (!record || !yb_list_copy_list2elem(record.get(), l)) {
        YB_LOG(1, "Bad end");
        return 0;
    }
    const char* filename = yb_list_getprop(record.get(), "FILENAME");
    if (!filename) {
        YB_LOG(1, "Can't get filename");
        return refuse("Can't get FILENAME");
    }
    const std::string name = filename;
    size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string path;
    const bool refused =
        !yb_file_is_single_name(last.c_str()) || !dv_album_join(xf_received_files(), last, &path);
    if (!refused) yb_list_modprop(record.get(), "DST_PATH", path.c_str());
    if (!yb_list_getprop(record.get(), "CHECKSUM")) YB_LOG(3, "The checksum is not computed");
    uint64_t size = 0;
    if (!xf_parse_u64(yb_list_getprop(record.get(), "SIZE"), &size)) {
        YB_LOG(1, "Can't get original size");
        return refuse("Can't get SIZE");
    }
    int code = XF_OK;
    int stored = 0;
    if (refused) {
        // Only a single name may be stored under received_files.
        YB_LOG(1, "Refused file name '%s'", filename);
        yb_worker_drain(t, t->req_last != 0);
        code = XF_DEST;
    } else {
        stored = get_file(t, name, path, size, yb_list_getprop(record.get(), "CHECKSUM"), &code);
    }
    const char* text = "The transaction succeded";
    if (stored) {
        yb_list_modprop(record.get(), "RESULT", "1");
    } else {
        yb_list_modprop(record.get(), "RESULT", "0");
        yb_list_modprop(record.get(), "ERR_CODE", std::to_string(code).c_str());
        if (code == XF_SEND || code == XF_ARGS) {
            YB_LOG(1, "%s", kConnError);
            text = kConnError;
            yb_list_modprop(record.get(), "COMMENT", kConnError);
        } else {
            yb_list_modprop(record.get(), "COMMENT",
                            xf_message("The copy of file '%s' has failed", name).c_str());
        }
    }
    yb_list_ptr answer(yb_list_newlist());
    if (!answer || !yb_list_copy_elem2list(answer.get(), record.get())) {
        YB_LOG(1, "Bad end");
        return 0;
    }
    return xf_answer_list<kDorvGetFile>(t, answer.get(), text);
}

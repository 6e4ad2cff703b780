#include "fw_xfer.h"

#include <cerrno>
#include <cstring>

#include "dv_common.h"
#include "filewright.h"
#include "yb_file.h"
#include "yb_log.h"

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

int xf_answer_error(PTRANS t, int32_t code, const std::string& message) {
    return yb_worker_answer(t, TRANS_ERROR, &code, message.c_str());
}

XfRows xf_receive_rows(PTRANS t, int fd, int* code, bool* last_seen) {
    *last_seen = false;
    for (;;) {
        void* v[YB_TRANS_MAX_ARGS] = {};
        int ty[YB_TRANS_MAX_ARGS] = {};
        int n = 0, last = 0;
        if (!yb_trans_read(t, &n, v, ty, YB_TRANS_MAX_ARGS, &last)) {
            YB_LOG(1, "Can't receive file");
            yb_trans_free_args(n, v, ty);
            *last_seen = true;  // the stream is broken: nothing more can be read
            *code = XF_SEND;
            return XF_ROWS_FAILED;
        }
        *last_seen = last != 0;
        XfRows r = XF_ROWS_DONE;
        if (n == 1 && (ty[0] < 0 || ty[0] == YB_BIN_EMPTY)) {
            size_t len = ty[0] < 0 ? static_cast<size_t>(-ty[0]) : 0;
            YB_LOG(7, "Size of buffer: %zu", len);
            if (len && !yb_file_write_all(fd, v[0], len)) {
                bool full = errno == ENOSPC || errno == EDQUOT;
                YB_LOG(1, full ? "File system full" : "Error writing in the file");
                *code = full ? XF_FULL : XF_WRITE;
                r = XF_ROWS_FAILED;
            } else if (!last) {
                yb_trans_free_args(n, v, ty);
                continue;
            }
        } else if (n == 3 && (ty[0] == YB_INT4 || ty[0] == YB_UINT4) &&
                   filewright_int_value(v[0], ty[0]) != 0) {
            int c = filewright_int_value(v[1], ty[1]);
            YB_LOG(1, "got received: %s, error: %d",
                   ty[2] == YB_PCHAR && v[2] ? static_cast<char*>(v[2]) : "", c);
            // An error row must never read as success.
            *code = c != XF_OK ? c : XF_ARGS;
            r = XF_ROWS_FAILED;
        } else {
            r = XF_ROWS_ODD;
        }
        yb_trans_free_args(n, v, ty);
        return r;
    }
}

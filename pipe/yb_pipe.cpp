#include "yb_pipe.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dv_applayout.h"
#include "dv_common.h"
#include "ybp_pipe.h"
#include "yb_log.h"
#include "yb_xerror.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kBacklog = 255;
// A read error other than "no data" or the end of the stream is tried again this many times,
// this far apart, before the read gives up.
constexpr int kReadErrorTries = 10;
constexpr int kReadErrorPauseMs = 100;
constexpr int kBusyPauseMs = 50;

constexpr char kTagText[5] = {'0', '0', '0', '1', 0};
constexpr char kTagBin[5] = {'0', '0', '0', '2', 0};
constexpr char kTagUint4[5] = {'0', '0', '0', '6', 0};
constexpr char kTagList[5] = {'0', '0', '0', '7', 0};

// The folder of the named pipes; empty when the application folder is not known.
std::string pipe_dir() {
    const char* app = dorv_app_dir();
    return app ? std::string(app) + "/temp" : std::string();
}

// What a log line shows of bytes read from a peer: printable characters, '?' for the others.
std::string shown(const char* bytes, size_t len) {
    std::string out;
    for (size_t i = 0; i < len && bytes[i]; ++i)
        out += bytes[i] >= 0x20 && bytes[i] < 0x7f ? bytes[i] : '?';
    return out;
}

// Reads exactly len bytes: len, 0 when the pipe closed or failed, -1 when the tries ran out.
int read_full(int handle, char* buf, int len, int tries) {
    int done = 0;
    while (done < len) {
        int n = yb_pipe_read(handle, buf + done, len - done, tries);
        if (n <= 0) return n;
        done += n;
    }
    return len;
}

// Reads and drops len bytes: 1, 0 or -1 as read_full.
int drop_bytes(int handle, uint64_t len, int tries) {
    char sink[4096];
    while (len > 0) {
        int want = len < sizeof sink ? static_cast<int>(len) : static_cast<int>(sizeof sink);
        int n = yb_pipe_read(handle, sink, want, tries);
        if (n <= 0) return n;
        len -= static_cast<uint64_t>(n);
    }
    return 1;
}

// The number in a length or value field as "%u" reads it: blanks, a sign, digits; a negative
// number wraps around as an unsigned one does. false when there are no digits or the number
// does not fit 32 bits.
bool parse_field(const char* field, size_t len, uint32_t* out) {
    size_t i = 0;
    while (i < len && (field[i] == ' ' || field[i] == '\t')) ++i;
    bool negative = false;
    if (i < len && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < len && field[i] >= '0' && field[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (field[i] - '0');
        if (value > 0xffffffffLL) return false;
    }
    if (digits == 0 || (negative && value > 0x80000000LL)) return false;
    *out = static_cast<uint32_t>(negative ? -value : value);
    return true;
}

// Reads a tag and compares it: 1 when it is the expected one, else 0 or -1 with the log lines
// of the readers (what, the name in the mismatch line: "SND_TXT" or "SND_BIN").
int read_tag(int handle, const char* expected, const char* what, int tries) {
    char tag[5];
    int r = read_full(handle, tag, 5, tries);
    if (r == 0) {
        YB_LOG(1, "Error reading data: %d (%s)", errno, strerror(errno));
        return 0;
    }
    if (r < 0) {
        YB_LOG(9, "Timeout on pipe");
        return -1;
    }
    if (memcmp(tag, expected, 5) != 0) {
        YB_LOG(1, "Can't find '%s' got %s", what, shown(tag, 5).c_str());
        return 0;
    }
    return 1;
}

// Reads the 11-byte field after a tag into value: 1, 0 or -1.
int read_field(int handle, uint32_t* value, int tries) {
    char field[11];
    int r = read_full(handle, field, 11, tries);
    if (r == 0) {
        YB_LOG(1, "Error on pipe %d %s", errno, strerror(errno));
        return 0;
    }
    if (r < 0) {
        YB_LOG(9, "Timeout on pipe");
        return -1;
    }
    if (!parse_field(field, 10, value)) {
        YB_LOG(1, "Bad number field %s", shown(field, 10).c_str());
        return 0;
    }
    return 1;
}

// The text and binary readers: tag, length field, then the payload into buf (at most size bytes,
// the rest dropped).
int read_sized(int handle, const char* tag, const char* what, bool text, char* buf, int size,
               int tries) {
    if (!buf || size <= 0) {
        YB_LOG(1, "No buffer");
        return 0;
    }
    int r = read_tag(handle, tag, what, tries);
    if (r <= 0) return r;
    uint32_t len = 0;
    if ((r = read_field(handle, &len, tries)) <= 0) return r;
    if (text && len == 0) {
        YB_LOG(1, "Text without its zero byte");
        return 0;
    }
    int want = static_cast<int>(len);
    if (len > static_cast<uint32_t>(size)) {
        YB_LOG(1, "WARNING: the size of the buffer (%d) is too small need %u", size, len);
        want = size;
    }
    r = read_full(handle, buf, want, tries);
    if (r == 0) {
        YB_LOG(1, "Error reading data: %d (%s)", errno, strerror(errno));
        return 0;
    }
    if (r < 0) {
        YB_LOG(9, "Timeout on pipe");
        return -1;
    }
    if (len > static_cast<uint32_t>(want)) {
        r = drop_bytes(handle, len - static_cast<uint32_t>(want), tries);
        if (r <= 0) {
            YB_LOG(1, "The rest of the value could not be read");
            return r;
        }
    }
    if (text) buf[want < size ? want : size - 1] = '\0';
    return want;
}

int write_or_log(int handle, const void* bytes, int count, const char* failure) {
    if (yb_pipe_write(handle, bytes, count) < 0) {
        YB_LOG(1, "%s", failure);
        return 0;
    }
    return 1;
}

// Tag, field and payload of a text, binary or number value; -1 or payload_len.
int write_value(int handle, const char* tag, const char* field, const void* payload,
                int payload_len, int result) {
    if (!write_or_log(handle, tag, 5, "Error sending type")) return -1;
    if (!write_or_log(handle, field, 11, "Error sending lenght")) return -1;
    if (payload_len > 0 && yb_pipe_write(handle, payload, payload_len) < 0) {
        YB_LOG(1, "Error writing data: %d (%s)", errno, strerror(errno));
        return -1;
    }
    return result;
}

// Cuts a list's stream into chunks: a record goes into the current chunk while it fits, else
// starts the next one. The stream's 'L' starts the first chunk and its end marker is left out.
struct Chunker {
    std::vector<std::string> chunks{std::string()};
    size_t too_long = 0;
    bool started = false;

    static int emit(void* ctx, const char* bytes, size_t len) {
        auto* c = static_cast<Chunker*>(ctx);
        if (!c->started) {
            c->started = true;
            c->chunks.back().assign(bytes, len);
            return 1;
        }
        if (len == 1 && bytes[0] == 'l') return 1;
        if (len > static_cast<size_t>(YB_PIPE_LIST_CHUNK)) {
            c->too_long = len;
            return 0;
        }
        if (c->chunks.back().size() + len > static_cast<size_t>(YB_PIPE_LIST_CHUNK))
            c->chunks.emplace_back();
        c->chunks.back().append(bytes, len);
        return 1;
    }
};

}  // namespace

int yb_pipe_create(int* read_end, int* write_end) {
    if (!read_end || !write_end) {
        YB_BADEND(1);
        return -1;
    }
    int fds[2];
    if (!ybp_pipe_anon(fds)) {
        YB_LOG(1, "Can't create the pipe %d", errno);
        *read_end = *write_end = -1;
        return -1;
    }
    *read_end = fds[0];
    *write_end = fds[1];
    return 0;
}

int yb_npipe_create(const char* name, int* handle) {
    if (!handle) {
        YB_BADEND(1);
        return -1;
    }
    *handle = -1;
    create_dorv_tempdir();
    // The installation's control pipe: the administering group's members (the desktop user's
    // tray) are heard beside root and this user.
    gid_t group;
    if (dorv_app_group(&group)) ybp_pipe_admit_group(group);
    std::string dir = pipe_dir();
    if (dir.empty() || !ybp_pipe_listen(dir.c_str(), name, kBacklog, handle)) {
        YB_LOG(6, "Error creating the pipe %d", errno);
        return -1;
    }
    return 0;
}

int yb_npipe_delete(const char* name) {
    std::string dir = pipe_dir();
    if (dir.empty() || !ybp_pipe_unlink(dir.c_str(), name)) {
        int e = errno;
        YB_LOG(1, "Can't delete the pipe %s %d (%s)", name ? name : "", e, strerror(e));
        return -1;
    }
    return 0;
}

int yb_npipe_connect(const char* name, int* handle) {
    if (!handle) {
        YB_BADEND(1);
        return -1;
    }
    *handle = -1;
    std::string dir = pipe_dir();
    std::string path = dir + "/" + (name ? name : "");
    bool busy = false;
    clock_type::time_point busy_end;
    for (;;) {
        if (!dir.empty() && ybp_pipe_connect(dir.c_str(), name, handle)) return 0;
        int e = dir.empty() ? ENOENT : errno;
        if (e == EAGAIN) {
            if (!busy) {
                YB_LOG(1, "The pipe is busy");
                busy = true;
                busy_end = clock_type::now() + std::chrono::milliseconds(YB_NPIPE_BUSY_WAIT_MS);
            }
            if (clock_type::now() < busy_end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
                continue;
            }
            e = ETIMEDOUT;
        }
        YB_LOG(1, "Can't open the pipe %s %d (%s)", path.c_str(), e, strerror(e));
        *handle = -1;
        return -1;
    }
}

int yb_pipe_write(int handle, const void* bytes, int count) {
    if (count < 0 || (count > 0 && !bytes)) {
        YB_LOG(1, "Error writing %d", EINVAL);
        return -1;
    }
    // No pipe at all: a wait for room would only run out its time.
    if (handle < 0) {
        errno = EBADF;
        YB_LOG(1, "Error writing %d", EBADF);
        return -1;
    }
    const char* p = static_cast<const char*>(bytes);
    int done = 0;
    while (done < count) {
        ssize_t n = ybp_pipe_write_some(handle, p + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            YB_LOG(1, "Error writing %d", errno);
            return -1;
        }
        int r = ybp_pipe_wait(handle, 1, YB_PIPE_WRITE_WAIT_MS);
        if (r <= 0) {
            YB_LOG(1, "Error writing %d", r == 0 ? ETIMEDOUT : errno);
            return -1;
        }
    }
    return done;
}

int yb_pipe_read(int handle, void* buf, int count, int tries) {
    if (!buf || count <= 0) {
        YB_BADEND(1);
        return -1;
    }
    int errors = 0;
    for (;;) {
        if (tries <= 0) {
            YB_LOG(9, "Timeout occured");
            return -1;
        }
        int r = ybp_pipe_wait(handle, 0, 1000);
        if (r == 0) {
            YB_LOG(4, "Error no data");
            --tries;
            continue;
        }
        ssize_t n = r > 0 ? ybp_pipe_read_some(handle, buf, static_cast<size_t>(count)) : -1;
        if (n > 0) return static_cast<int>(n);
        if (n == 0) {
            YB_LOG(1, "Error on pipe %d %s", EPIPE, "the writer closed the pipe");
            errno = EPIPE;
            return 0;
        }
        int e = errno;
        if (e == ECONNRESET || e == EPIPE) {
            YB_LOG(1, "Error on pipe %d %s", e, strerror(e));
            return 0;
        }
        YB_LOG(1, "Error on pipe %d %s", e, strerror(e));
        if (++errors >= kReadErrorTries) {
            errno = e;
            return 0;
        }
        if (e != EAGAIN && e != EWOULDBLOCK)
            std::this_thread::sleep_for(std::chrono::milliseconds(kReadErrorPauseMs));
    }
}

int yb_pipe_write_string(int handle, const char* text) {
    if (!text) {
        YB_LOG(1, "No text");
        return -1;
    }
    size_t len = strlen(text) + 1;
    if (len > static_cast<size_t>(INT_MAX)) {
        YB_LOG(1, "Text too long");
        return -1;
    }
    char field[11];
    snprintf(field, sizeof field, "%010d", static_cast<int>(len));
    return write_value(handle, kTagText, field, text, static_cast<int>(len), static_cast<int>(len));
}

int yb_pipe_write_bin(int handle, const void* bytes, int count) {
    if (count < 0 || (count > 0 && !bytes)) {
        YB_LOG(1, "No data");
        return -1;
    }
    char field[11];
    snprintf(field, sizeof field, "%10d", count);
    return write_value(handle, kTagBin, field, bytes, count, count);
}

int yb_pipe_write_uint4(int handle, uint32_t value) {
    char field[11];
    snprintf(field, sizeof field, "%010d", static_cast<int32_t>(value));
    return write_value(handle, kTagUint4, field, nullptr, 0, 11);
}

int yb_pipe_write_list(int handle, PLIST list) {
    Chunker chunker;
    if (!list) {
        chunker.chunks.back().assign("L\0", 2);
    } else if (!yb_list_to_stream(list, Chunker::emit, &chunker)) {
        if (chunker.too_long)
            YB_LOG(1, "A record of %zu bytes does not fit a list chunk of %d", chunker.too_long,
                   YB_PIPE_LIST_CHUNK);
        YB_BADEND(1);
        return 0;
    }
    if (!write_or_log(handle, kTagList, 5, "Error sending type")) return 0;
    for (const std::string& chunk : chunker.chunks) {
        if (yb_pipe_write_bin(handle, chunk.data(), static_cast<int>(chunk.size())) < 0) {
            YB_LOG(1, "Error");
            return 0;
        }
    }
    return 1;
}

int yb_pipe_read_string(int handle, char* buf, int size, int tries) {
    return read_sized(handle, kTagText, "SND_TXT", true, buf, size, tries);
}

int yb_pipe_read_bin(int handle, char* buf, int size, int tries) {
    return read_sized(handle, kTagBin, "SND_BIN", false, buf, size, tries);
}

int yb_pipe_read_uint4(int handle, uint32_t* value, int tries) {
    if (!value) {
        YB_BADEND(1);
        return 0;
    }
    int r = read_tag(handle, kTagUint4, "SND_UINT4", tries);
    if (r <= 0) return r;
    return read_field(handle, value, tries);
}

int yb_pipe_read_list(int handle, PLIST list, int tries) {
    if (!list) {
        YB_BADEND(1);
        return 0;
    }
    if (read_tag(handle, kTagList, "SND_TXT", tries) != 1) return 0;
    std::vector<char> chunk(YB_PIPE_LIST_CHUNK);
    int n = yb_pipe_read_bin(handle, chunk.data(), YB_PIPE_LIST_CHUNK, tries);
    if (n <= 0) {
        YB_LOG(1, "Can't read the list");
        return 0;
    }
    yb_list_stream_reader reader(list, __func__);
    auto status = reader.feed(chunk.data(), static_cast<size_t>(n));
    // The chunk's end ends the list, unless it cuts a record.
    if (status == yb_list_stream_reader::MORE) status = reader.finish();
    if (status != yb_list_stream_reader::DONE) {
        if (reader.error() == yb_list_stream_reader::ERR_NO_MEMORY)
            xerror_set_error(YB_CODE_MEMORY_ERROR, YB_CODE_MEMORY_ERROR, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

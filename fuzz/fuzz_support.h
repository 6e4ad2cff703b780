// Shared pieces of the fuzz harnesses: the library started quietly once per process, a private
// scratch folder for harnesses that read files, and a cursor over the fuzz input.
//
// Every harness defines LLVMFuzzerTestOneInput (and, when it needs start-up, LLVMFuzzerInitialize).
// Under clang it links with libFuzzer; under g++ it links with replay_main.cpp, which feeds it the
// checked-in corpus and regression inputs.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "yb_list.h"
#include "yb_log.h"
#include "yb_sig.h"
#include "yb_xerror.h"

namespace fz {

// Log off (level 0, no file) and the error stack ready; once per process.
inline void start_quiet() {
    static bool done = false;
    if (done) return;
    done = true;
    yb_log_init(".", "fuzz", 0, 0);
    init_xerror();
}

}  // namespace fz

// Defines the harness's start-up as the quiet library start alone.
#define FZ_QUIET_START()                                  \
    extern "C" int LLVMFuzzerInitialize(int*, char***) { \
        fz::start_quiet();                                \
        return 0;                                         \
    }

namespace fz {

// Put at the top of LLVMFuzzerTestOneInput: at the end of each input, ends the timeouts that the
// input started (their threads joined, with what each thread holds) and releases the error
// stack that the library's failures filled on this thread, so that an input ends with what it
// allocated released (libFuzzer looks for leaks only after inputs that do not, and a timeout
// thread still alive then would be found or not by chance).
struct InputScope {
    InputScope() = default;
    ~InputScope() {
        yb_sig_end_timeouts();
        yb_xerror_thread_close();
    }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;
};

// A folder of this process under TMPDIR (or /tmp), created once: "<base>/kelno-fuzz-<pid>".
inline const std::string& scratch() {
    // Kept for the whole process (never destroyed), so that the clean-up at exit can use it.
    static const std::string* dir = [] {
        const char* t = getenv("TMPDIR");
        std::string base = t && *t ? t : "/tmp";
        auto* d = new std::string(base + "/kelno-fuzz-XXXXXX");
        if (!mkdtemp(d->data())) abort();
        atexit([] { std::filesystem::remove_all(scratch()); });
        return d;
    }();
    return *dir;
}

// Makes the scratch folder the application directory (KELNODIR) with its conf and temp folders,
// for harnesses whose code reads and writes the application's files. Before the first use of
// the application directory.
inline void scratch_app_dir() {
    setenv("KELNODIR", scratch().c_str(), 1);
    for (const char* sub : {"/conf", "/temp"}) mkdir((scratch() + sub).c_str(), 0700);
}

// Replaces the file at path with the bytes; aborts when it cannot (the harness is then useless).
inline void put_file(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// Takes bytes off the front of the input: selectors and split points first, the rest is the
// text or stream under test.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        n = 0;
        return s;
    }
};

// The record-list stream of a list or an element (what the writers put on a file or the wire).
inline std::string stream_of(yb_list* l);
inline std::string stream_of(yb_elem* e);

}  // namespace fz

// A check that a round trip held; a failure is a finding like a crash.
#define FZ_CHECK(cond)                                                         \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                           \
        }                                                                      \
    } while (0)

inline std::string fz::stream_of(yb_list* l) {
    std::string s;
    FZ_CHECK(yb_list_to_stream(l, &s));
    return s;
}

inline std::string fz::stream_of(yb_elem* e) {
    std::string s;
    FZ_CHECK(yb_elem_to_stream(
        e,
        [](void* ctx, const char* b, size_t n) {
            static_cast<std::string*>(ctx)->append(b, n);
            return 1;
        },
        &s));
    return s;
}

// What filewright's handlers share for the process: the data key loaded at start-up, the
// service started once on the peer session, and small helpers of files and answers.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filewright.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

int g_key_state = BK_KEY_UNUSABLE;
BkKey g_key;

}  // namespace

void filewright_load_key(void) {
    g_key_state = bk_key_load(&g_key);
}

int filewright_key_state(void) {
    return g_key_state;
}

const BkKey* filewright_key(void) {
    return g_key_state == BK_KEY_READY ? &g_key : nullptr;
}

std::string filewright_quoted(const char* format, const std::string& path) {
    std::string s(format);
    size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, path);
    return s;
}

int filewright_start_service(const char* name) {
    // The session carries one service: the one started by an earlier handler serves them all.
    if (ppeer_sess && ppeer_sess->service && strcmp(ppeer_sess->service, name) == 0) return 1;
    if (!ppeer_sess || !yb_session_start_service(ppeer_sess, name)) {
        YB_LOG(1, "Can't start service %s", name);
        return 0;
    }
    return 1;
}

int filewright_start_sn(void) {
    return filewright_start_service("serv_sn");
}

namespace {

// The hex text of a digest; errno kept for the caller when it cannot be made.
std::string md5_text(const unsigned char* sum, unsigned int len) {
    char* hex = yb_convert_block2string(sum, static_cast<int>(len));
    if (!hex) {
        errno = ENOMEM;
        return std::string();
    }
    std::string s = hex;
    yb_free(hex);
    return s;
}

}  // namespace

std::string filewright_md5(const std::string& path, uint64_t limit) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!digest_filename(path.c_str(), sum, &len, limit, "md5")) return std::string();
    return md5_text(sum, len);
}

std::string filewright_md5_fd(int fd, uint64_t limit) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lseek(fd, 0, SEEK_SET) != 0 || !digest_stream(fd, sum, &len, limit, "md5"))
        return std::string();
    return md5_text(sum, len);
}

std::string filewright_reason(int e) {
    return std::string(": ") + strerror(e);
}

int32_t filewright_int_value(void* v, int type) {
    if (!v) return 0;
    if (type == YB_INT4) return *static_cast<int32_t*>(v);
    if (type == YB_UINT4) return static_cast<int32_t>(*static_cast<uint32_t*>(v));
    return 0;
}

void filewright_remove_dead_temporaries(int dir) {
    const int listfd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listfd >= 0 ? fdopendir(listfd) : nullptr;
    if (!d) {
        if (listfd >= 0) close(listfd);
        return;
    }
    struct stat folder {};
    fstat(dir, &folder);
    const long me = static_cast<long>(getpid());
    while (const dirent* ent = readdir(d)) {
        const char* name = ent->d_name;
        const char* mark = name[0] == '.' ? strstr(name, ".kelno-") : nullptr;
        if (!mark || mark == name) continue;
        const char* digits = mark + 7;
        char* end = nullptr;
        errno = 0;
        const long pid = strtol(digits, &end, 10);
        if (!*digits || *end || errno || pid <= 0 || pid > INT32_MAX || pid == me) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        struct stat st {};
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            (st.st_uid != 0 && st.st_uid != folder.st_uid))
            continue;
        YB_LOG(3, "Removing %s, left by a process that no longer runs", name);
        unlinkat(dir, name, 0);
    }
    closedir(d);
}

std::string filewright_temp_name(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + name + ".kelno-" + std::to_string(static_cast<long>(getpid()));
}

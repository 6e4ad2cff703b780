// What filewright's handlers share for the process: the data key loaded at start-up, the
// service started once on the peer session, and small helpers of files and answers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

int filewright_open_temp(const std::string& target, int mode, std::string* temp) {
    *temp = filewright_temp_name(target);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
        fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // One left by an earlier process of the same id: it is ours to replace.
        if (fd < 0 && errno == EEXIST && attempt == 0)
            unlink(temp->c_str());
        else if (fd < 0)
            break;
    }
    return fd;
}

std::string filewright_temp_name(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + name + ".kelno-" + std::to_string(static_cast<long>(getpid()));
}

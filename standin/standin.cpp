// standin --state DIR --port P --hostid N --security DIR --role main|group|rendezvous
//         [--db FILE] [--pair-wait S] [--pair-delay MS] [--log-level L] [--lifetime SECONDS]
//         [--peer-wait SECONDS]
// standin --state DIR --add-user EMAIL          (password on the first line of standard input)
// standin admin --db FILE COMMAND ...           (see admin.cpp)
// standin drive backup|restore|task ...        (see drive.cpp)
// standin -h | --help                           (this usage on standard output, exit 0)
//
// Serves until killed, or until the lifetime (600 s by default) is over. Once it listens it
// prints "READY <port>" on standard output. --peer-wait bounds the opening of a session and
// each value of a begun request (30 s by default; tests shorten it); the group role's task
// drivers ask their workers for a keep-alive every that many seconds and give a worker up
// after three such intervals in which nothing came.
#include "standin.h"

#include "db.h"
#include "driver.h"
#include "storage_care.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "yb_conn.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_list.h"
#include "yb_listen.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_ssl.h"
#include "yb_xerror.h"
#include "ybp_file.h"
#include "ybp_net.h"

namespace {

std::string g_state;
std::mutex g_requests_mutex;
const StandinRole* g_role = nullptr;
int g_pair_wait = YB_WAIT_PAIRING;
int g_pair_delay = 200;
std::string g_program;
constexpr int kHashRounds = 20000;

// Failed logins per e-mail address. From the third failure in a row on, each further login of
// that address waits before its check: 250 ms, doubling up to 4 s. The wait holds only the
// session that tries (each has its own thread); a good login clears the count.
std::mutex g_failures_mutex;
std::map<std::string, int> g_failures;
constexpr int kFreeFailures = 2;
constexpr int kFirstDelayMs = 250;
constexpr int kMaxDelayMs = 4000;
// The table forgets everything once it holds this many addresses, so that made-up addresses
// cannot fill the memory.
constexpr size_t kMaxFailureEntries = 10000;

int login_delay_ms(int failures) {
    if (failures <= kFreeFailures) return 0;
    int shift = std::min(failures - kFreeFailures - 1, 5);
    return std::min(kFirstDelayMs << shift, kMaxDelayMs);
}

using List = StandinList;

std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// PBKDF2-HMAC-SHA256 of the password under the user's salt, in hex.
std::string password_hash(const std::string& salt, const char* passwd) {
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(passwd, static_cast<int>(strlen(passwd)),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), kHashRounds, EVP_sha256(), sizeof key,
                          key) != 1)
        return "";
    std::string out = hex(key, sizeof key);
    OPENSSL_cleanse(key, sizeof key);
    return out;
}

// Writes list to the state file `name` through a temporary file, mode 0600.
bool save_list(const char* name, yb_list* list) {
    return yb_list_write_replace((g_state + "/" + name).c_str(), list, 0600) != 0;
}

int add_user(const char* email) {
    std::string passwd;
    if (!std::getline(std::cin, passwd) || passwd.empty()) {
        fprintf(stderr, "standin: the password is read from the first line of standard input\n");
        return 2;
    }
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) return 1;
    std::string salt = hex(raw, sizeof raw);
    std::string hash = password_hash(salt, passwd.c_str());
    OPENSSL_cleanse(passwd.data(), passwd.size());
    List users(standin_load_list("users"));
    if (!users || hash.empty()) return 1;
    PELEM e = yb_list_finditem(users.get(), nullptr, "EMAIL", email);
    if (!e) {
        e = yb_list_newelem();
        if (!e || !yb_list_insertelem(users.get(), e)) return 1;
        yb_list_addprop(e, "EMAIL", email);
    }
    if (!yb_list_modprop(e, "SALT", salt.c_str()) || !yb_list_modprop(e, "PASSHASH", hash.c_str()))
        return 1;
    return save_list("users", users.get()) ? 0 : 1;
}

// The further services of the role, noted by its registration before the listener starts.
std::vector<std::string>& also_services() {
    static std::vector<std::string> services;
    return services;
}

bool also_served(const char* service) {
    for (const std::string& s : also_services())
        if (s == service) return true;
    return false;
}

// Service function of the request listener: a session that asks for the role's service is
// kept and served by the listener itself (connected mode); any other is refused, and the
// listener releases it with its closing exchange.
int take_service(PSESS psess, int* connected) {
    if (psess->service && strcmp(psess->service, g_role->service) != 0 && g_role->hand_over &&
        g_role->hand_over(psess))
        return 1;
    if (!psess->service || (strcmp(psess->service, g_role->service) != 0 &&
                            !also_served(psess->service))) {
        YB_LOG(3, "Refusing service %s (this %s serves %s)",
               psess->service ? psess->service : "null", g_role->name, g_role->service);
        return 0;
    }
    YB_LOG(5, "Got received service %s", psess->service);
    *connected = 1;
    return 1;
}

int listen_loopback(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(*port));
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// The key files that the TLS layer reads from <application directory>/security.
const char* const kKeyFiles[] = {"client.pem", "ca_list.pem", "dhparam.pem"};

// A key file of the folder given, read whole; false, said on standard error, when it is
// missing, empty, unreadable or not a regular file of its own.
bool read_key_file(const std::string& dir, const char* name, std::string* out) {
    std::string path = dir + "/" + name;
    unsigned type = 0;
    int fd = ybp_file_open_regular(path.c_str(), O_RDONLY, 0, 1, &type);
    if (fd < 0) {
        if (type)
            fprintf(stderr, "standin: %s is a %s, not a key file\n", path.c_str(),
                    ybp_file_type_name(type));
        else
            fprintf(stderr, "standin: can't read %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out->append(buf, static_cast<size_t>(n));
    int e = errno;
    close(fd);
    if (n < 0) {
        fprintf(stderr, "standin: can't read %s: %s\n", path.c_str(), strerror(e));
        return false;
    }
    if (out->empty()) {
        fprintf(stderr, "standin: %s is empty\n", path.c_str());
        return false;
    }
    return true;
}

// The TLS layer reads its files from <application directory>/security, and keeps its session
// cache's pass phrase there: the state folder is the application directory, and its security
// entry must be a real folder (the cache refuses a link). A security folder given elsewhere has
// its key files copied in (mode 0600, folder 0700). False, said on standard error, when the
// folder given lacks a readable key file.
bool attach_security(const std::string& security) {
    std::string own = g_state + "/security";
    struct stat st {};
    if (stat(security.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "standin: the security folder %s is missing or not a folder\n",
                security.c_str());
        return false;
    }
    std::string keys[3];
    for (int i = 0; i < 3; ++i)
        if (!read_key_file(security, kKeyFiles[i], &keys[i])) {
            fprintf(stderr, "standin: the security folder %s is empty or unreadable\n",
                    security.c_str());
            return false;
        }
    char want[PATH_MAX], have[PATH_MAX];
    if (realpath(security.c_str(), want) && realpath(own.c_str(), have) &&
        strcmp(want, have) == 0 && lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    // A link left by an older stand-in gives way to a folder of our own.
    if (lstat(own.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(own.c_str());
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "standin: can't make %s: %s\n", own.c_str(), strerror(errno));
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        std::string path = own + "/" + kKeyFiles[i];
        if (!yb_file_replace(path.c_str(), keys[i].data(), keys[i].size(), 0600)) {
            fprintf(stderr, "standin: can't write %s\n", path.c_str());
            return false;
        }
        OPENSSL_cleanse(keys[i].data(), keys[i].size());
    }
    return true;
}

const char kUsage[] =
    "usage: standin --state DIR --port P --hostid N --security DIR --role "
    "main|group|rendezvous [--db FILE] [--pair-wait S] [--pair-delay MS] "
    "[--log-level L] [--lifetime SECONDS] [--peer-wait SECONDS]\n"
    "       standin --state DIR --add-user EMAIL   (password on standard input)\n"
    "       standin admin --db FILE COMMAND ...\n"
    "       standin drive backup|restore|task ...   (standin drive --help)\n"
    "       standin -h | --help\n";

int usage() {
    fputs(kUsage, stderr);
    return 2;
}

}  // namespace

void standin_serve_also(const char* service) {
    if (service && !also_served(service)) also_services().emplace_back(service);
}

int standin_pair_wait(void) {
    return g_pair_wait;
}

int standin_pair_delay(void) {
    return g_pair_delay;
}

const std::string& standin_program(void) {
    return g_program;
}

int standin_listen_loopback(int* port) {
    return listen_loopback(port);
}

const std::string& standin_state_dir(void) {
    return g_state;
}

yb_list* standin_load_list(const char* name) {
    std::string path = g_state + "/" + name;
    List list(yb_list_newlist());
    if (!list) return nullptr;
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return list.release();
    if (!yb_list_read(path.c_str(), list.get(), YB_NTF_NOFOLLOW)) {
        YB_LOG(1, "Can't read the state file %s", path.c_str());
        return nullptr;
    }
    return list.release();
}

void standin_record_request(const char* trans, yb_list* props) {
    std::lock_guard<std::mutex> lock(g_requests_mutex);
    List requests(standin_load_list("requests"));
    if (!requests) return;
    PELEM e = yb_list_newelem();
    if (!e || !yb_list_insertelem(requests.get(), e)) {
        if (e) yb_list_free_elem(e);
        return;
    }
    if (props) {
        for (yb_prop* p = props->pprop; p; p = p->pnext) yb_list_addprop(e, p->propnom, p->propval);
    }
    yb_list_addprop(e, "TRANS", trans);
    if (!save_list("requests", requests.get())) YB_LOG(1, "Can't record the request");
}

bool standin_password_hash(const char* passwd, std::string* salt, std::string* hash) {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) return false;
    *salt = hex(raw, sizeof raw);
    *hash = password_hash(*salt, passwd);
    return !hash->empty();
}

int standin_check_user(const char* user, const char* passwd) {
    if (!user || !passwd) return 0;
    int failures = 0;
    {
        std::lock_guard<std::mutex> lock(g_failures_mutex);
        auto it = g_failures.find(user);
        if (it != g_failures.end()) failures = it->second;
    }
    if (int ms = login_delay_ms(failures)) {
        YB_LOG(3, "Login of %s after %d failures: waiting %d ms", user, failures, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    List users(standin_load_list("users"));
    PELEM e = users ? yb_list_finditem(users.get(), nullptr, "EMAIL", user) : nullptr;
    std::string salt, want;
    if (const char* v = e ? yb_list_getprop(e, "SALT") : nullptr) salt = v;
    if (const char* v = e ? yb_list_getprop(e, "PASSHASH") : nullptr) want = v;
    // Users added with `standin admin user add` live in the database.
    std::vector<DbRow> rows;
    if ((salt.empty() || want.empty()) &&
        db_exec("SELECT salt, passhash FROM users WHERE email = ?", {std::string(user)}, &rows) &&
        !rows.empty()) {
        salt = db_as_text(rows[0][0]);
        want = db_as_text(rows[0][1]);
    }
    const bool known = !salt.empty() && !want.empty();
    // An unknown address costs the same work as a known one, so that the answer's time does
    // not tell which addresses exist.
    static const std::string kNoSalt(32, '0');
    static const std::string kNoHash(64, '0');
    std::string got = password_hash(known ? salt : kNoSalt, passwd);
    const std::string& expected = known ? want : kNoHash;
    bool ok = known && got.size() == expected.size() &&
              CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
    if (!known) YB_LOG(3, "Unknown user %s", user);
    YB_LOG(5, "Login of %s %s", user, ok ? "accepted" : "refused");
    std::lock_guard<std::mutex> lock(g_failures_mutex);
    if (ok) {
        g_failures.erase(user);
    } else {
        if (g_failures.size() >= kMaxFailureEntries) g_failures.clear();
        ++g_failures[user];
    }
    return ok ? 1 : 0;
}

uint32_t standin_peer_hostid(PTRANS ptrans) {
    if (!ptrans || !ptrans->psess || !ptrans->psess->pconn) return 0;
    PCONN c = ptrans->psess->pconn;
    if (!c->v_cert || !c->ssl) return 0;
    // The common name of the verified certificate itself: the packet headers carry an id of
    // the peer's own choosing.
    uint32_t id = 0;
    return yb_ssl_check_cert(c->ssl, &id) ? id : 0;
}

int standin_answer_list(PTRANS ptrans, yb_list* list, const char* text) {
    int32_t code = TRANS_OK;
    void* row[3] = {&code, list, const_cast<char*>(text)};
    int rtypes[3] = {YB_INT4, YB_LIST, YB_PCHAR};
    return yb_trans_write(ptrans, 3, row, rtypes, 1);
}

int main(int argc, char** argv) {
    char self[PATH_MAX];
    // The children of the group role are started from the same program file.
    g_program = strchr(argv[0], '/') && realpath(argv[0], self) ? self : argv[0];
    if (argc > 1 && strcmp(argv[1], "admin") == 0) return standin_admin(argc - 1, argv + 1);
    if (argc > 1 && strcmp(argv[1], "drive") == 0) return standin_drive(argc - 1, argv + 1);
    if (argc > 1 && strcmp(argv[1], "--session-child") == 0)
        return standin_session_child(argc - 1, argv + 1);
    std::string state, security, role, add, db;
    int port = 0, level = 5, lifetime = 600, peer_wait = YB_WAIT_VALUE;
    long hostid = -1;
    static const option opts[] = {{"state", required_argument, nullptr, 's'},
                                  {"port", required_argument, nullptr, 'p'},
                                  {"hostid", required_argument, nullptr, 'i'},
                                  {"security", required_argument, nullptr, 'k'},
                                  {"role", required_argument, nullptr, 'r'},
                                  {"log-level", required_argument, nullptr, 'l'},
                                  {"lifetime", required_argument, nullptr, 't'},
                                  {"add-user", required_argument, nullptr, 'a'},
                                  {"peer-wait", required_argument, nullptr, 'W'},
                                  {"db", required_argument, nullptr, 'd'},
                                  {"pair-wait", required_argument, nullptr, 'w'},
                                  {"pair-delay", required_argument, nullptr, 'y'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "h", opts, nullptr)) != -1) {
        switch (c) {
            case 'h':
                fputs(kUsage, stdout);
                return 0;
            case 's':
                state = optarg;
                break;
            case 'p':
                port = atoi(optarg);
                break;
            case 'i':
                hostid = atol(optarg);
                break;
            case 'k':
                security = optarg;
                break;
            case 'r':
                role = optarg;
                break;
            case 'l':
                level = atoi(optarg);
                break;
            case 't':
                lifetime = atoi(optarg);
                break;
            case 'a':
                add = optarg;
                break;
            case 'W':
                peer_wait = atoi(optarg);
                break;
            case 'd':
                db = optarg;
                break;
            case 'w':
                g_pair_wait = atoi(optarg);
                break;
            case 'y':
                g_pair_delay = atoi(optarg);
                break;
            default:
                return usage();
        }
    }
    if (state.empty() || optind != argc) return usage();
    char real[PATH_MAX];
    if (mkdir(state.c_str(), 0700) != 0 && errno != EEXIST) return usage();
    if (!realpath(state.c_str(), real)) return usage();
    g_state = real;
    set_app_dir(g_state.c_str());
    yb_log_init(g_state.c_str(), "standin", level, 1);
    init_xerror();
    if (!add.empty()) return add_user(add.c_str());

    if (role == "main")
        g_role = standin_role_main();
    else if (role == "rendezvous")
        g_role = standin_role_rendezvous();
    else if (role == "group")
        g_role = standin_role_group();
    if (!g_role || security.empty() || hostid <= 0 || hostid > UINT32_MAX || port < 0 ||
        port > 65535 || peer_wait <= 0)
        return usage();
    if (db.empty()) db = g_state + "/standin.db";
    standin_task_db(db, peer_wait);
    if (!standin_db_open(db)) {
        fprintf(stderr, "standin: can't open the database %s\n", db.c_str());
        return 1;
    }
    if (!attach_security(security)) return 1;
    if (!init_network_with_ssl(static_cast<uint32_t>(hostid), 0, nullptr, "client.pem",
                               "ca_list.pem", "dhparam.pem")) {
        fprintf(stderr, "standin: can't start the network\n");
        return 1;
    }
    g_role->register_handlers();
    // Every role notes the host certificates its handshakes refuse for their dates: a host
    // whose certificate ended may never get past the main daemon.
    yb_ssl_set_refused_peer_hook(care_note_refused_certificate);
    yb_ssl_set_refused_by_peer_hook(care_note_refused_by_client);

    int lfd = listen_loopback(&port);
    if (lfd < 0) {
        fprintf(stderr, "standin: can't listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        return 1;
    }
    // A stand-in is never left behind: it ends by itself once its lifetime is over.
    std::thread([lifetime] {
        std::this_thread::sleep_for(std::chrono::seconds(lifetime));
        _exit(0);
    }).detach();
    YB_LOG(5, "standin %s listening on 127.0.0.1:%d", g_role->name, port);
    db_note_endpoint(role.c_str(), static_cast<uint32_t>(hostid), port);
    db_note_security(role.c_str(), security);
    printf("READY %d\n", port);
    fflush(stdout);
    // Each session is served on its own thread; the listener returns only when waiting on its
    // socket fails.
    YB_LISTEN_LIMITS limits;
    yb_listen_default_limits(&limits);
    limits.open_wait = limits.value_wait = peer_wait;
    yb_session_wait_requests_serve(lfd, take_service, g_role->check, g_role->options, &limits);
    YB_LOG(1, "The request listener ended");
    close(lfd);
    return 1;
}

// `standin drive`: the group daemon's backup and restore driver run over one "serv_fs" session
// to a filewright on 127.0.0.1, with no task and no database.
//
//   standin drive backup --port P --security DIR --hostid N --storage S --first-snid K TREE INDEX
//     Backs TREE up (the folder first, each folder before its content) with the snids K, K+1,
//     ...; a line per component: "ok PATH DATASIZE", "skipped PATH 27 MESSAGE" (a symbolic
//     link, not backed up) or "failed PATH CODE MESSAGE", then
//     "components N bytes B seconds T". INDEX: a record-list file with one element per
//     component backed up (STORAGEID, CPNTNAME, CPNTTYPE, MODE_TIME, CONTENT_SNID, STAT_SNID,
//     CHECKSUM, DATASIZE), the input of a restore.
//   standin drive restore --port P --security DIR --hostid N [--redir DIR] INDEX
//     One DORV_RST_EXEC over INDEX (REDIR_PATH set on every element with --redir); a line per
//     element: "RESULT ERR_CODE FILESIZE CPNTNAME [NEW_CPNTNAME]", then "message TEXT".
//   standin drive task ID --port P --security DIR --hostid N --db FILE
//     The driver of the queued task ID of the scene's database FILE, over one session to the
//     seam on 127.0.0.1:P that serves the task's service; its answers are recorded as the
//     task's (`standin admin task show`). Prints "task ID done" or "task ID failed".
//
// N is this end's host id, DIR the folder `security` of its application folder (certificate
// with N as common name, the CA list, DH parameters); the peer must hold a certificate of the
// same CA. Exit 0 when every component succeeded, 1 otherwise, 2 on a usage error.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "answer.h"
#include "db.h"
#include "driver.h"
#include "fw_trans.h"
#include "standin.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

// Codes of the answers' error values: the exchange broke, or its answer had another shape.
constexpr int32_t kConnectionError = 2;
constexpr int32_t kProtocolError = 3;

const char kDriveUsage[] =
    "usage: standin drive backup --port P --security DIR --hostid N --storage S "
    "--first-snid K TREE INDEX\n"
    "       standin drive restore --port P --security DIR --hostid N [--redir DIR] INDEX\n"
    "       standin drive task ID --port P --security DIR --hostid N --db FILE\n";

int drive_usage(const char* why = nullptr) {
    if (why) fprintf(stderr, "standin drive: %s\n", why);
    fputs(kDriveUsage, stderr);
    return 2;
}

struct DriveArgs {
    std::string mode, security, redir, db;
    uint32_t port = 0, hostid = 0, storage = 0, first_snid = 0;
    bool has_port = false, has_hostid = false, has_storage = false, has_snid = false;
    std::vector<std::string> paths;
};

bool parse_args(int argc, char** argv, DriveArgs* a) {
    if (argc < 2) return false;
    a->mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt.rfind("--", 0) != 0) {
            a->paths.push_back(opt);
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (opt == "--port")
            a->has_port = parse_u32(v, &a->port) && a->port > 0 && a->port <= 65535;
        else if (opt == "--hostid")
            a->has_hostid = parse_u32(v, &a->hostid) && a->hostid > 0;
        else if (opt == "--security")
            a->security = v;
        else if (opt == "--storage" && a->mode == "backup")
            a->has_storage = parse_u32(v, &a->storage);
        else if (opt == "--first-snid" && a->mode == "backup")
            a->has_snid = parse_u32(v, &a->first_snid) && a->first_snid > 0;
        else if (opt == "--redir" && a->mode == "restore")
            a->redir = v;
        else if (opt == "--db" && a->mode == "task")
            a->db = v;
        else
            return false;
    }
    if (!a->has_port || !a->has_hostid || a->security.empty()) return false;
    if (a->mode == "backup") return a->has_storage && a->has_snid && a->paths.size() == 2;
    if (a->mode == "task") return !a->db.empty() && a->paths.size() == 1;
    return a->mode == "restore" && a->paths.size() == 1;
}

// An absolute form of path (relative to the current folder), without trailing slashes; links
// are not resolved.
std::string absolute(const std::string& path) {
    std::string out = path;
    if (out.empty() || out[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::string();
        out = std::string(cwd) + "/" + out;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The session: the network started with the certificate of security (whose parent folder is
// the application folder) and the service started on 127.0.0.1:port.
PSESS open_session(const DriveArgs& a, const char* service) {
    std::string sec = absolute(a.security);
    size_t slash = sec.rfind('/');
    if (sec.empty() || sec.substr(slash + 1) != "security") {
        fprintf(stderr, "standin drive: %s is not the folder `security` of an application\n",
                a.security.c_str());
        return nullptr;
    }
    std::string app = slash == 0 ? "/" : sec.substr(0, slash);
    set_app_dir(app.c_str());
    yb_log_init(app.c_str(), "standin-drive", 3, 1);
    init_xerror();
    if (!init_network_with_ssl(a.hostid, 0, nullptr, "client.pem", "ca_list.pem",
                               "dhparam.pem")) {
        fprintf(stderr, "standin drive: can't start the network with %s\n", sec.c_str());
        return nullptr;
    }
    PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", static_cast<int>(a.port), nullptr,
                              nullptr, YB_CONN_SSL);
    if (!s) {
        fprintf(stderr, "standin drive: can't open a session to 127.0.0.1:%u\n", a.port);
        return nullptr;
    }
    if (!yb_session_start_service(s, service)) {
        fprintf(stderr, "standin drive: the service %s was refused\n", service);
        yb_session_free(s);
        yb_free(s);
        return nullptr;
    }
    return s;
}

void close_session(PSESS s) {
    yb_session_close_service(s);
    yb_session_free(s);
    yb_free(s);
    yb_trans_freeall();
}

// A text of a value for the output lines: line breaks become spaces.
std::string one_line(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

// The outcome of one DORV_BKP_EXEC: (0, list, text) or (5, code, text).
struct BlockOutcome {
    bool ok = false;
    int32_t code = 0;
    std::string message, checksum, mode_time;
    uint64_t datasize = 0;
};

BlockOutcome read_block_answer(int n, void** v, int* ty) {
    BlockOutcome o;
    const yb_trans_answer a = yb_trans_read_answer(&kDorvBkpExec, n, v, ty);
    o.message = one_line(a.message);
    if (a.success) {
        yb_list* list = a.list;
        const char* size = list ? yb_list_getlprop(list, "DATASIZE") : nullptr;
        const char* sum = list ? yb_list_getlprop(list, "CHECKSUM") : nullptr;
        const char* when = list ? yb_list_getlprop(list, "MODE_TIME") : nullptr;
        o.ok = size != nullptr;
        o.datasize = size ? strtoull(size, nullptr, 10) : 0;
        o.checksum = sum ? sum : "";
        o.mode_time = when ? when : "";
        if (!o.ok) o.code = kProtocolError;
    } else {
        o.code = n == 3 ? a.code : kProtocolError;
        if (o.message.empty()) o.message = "Unexpected answer";
    }
    return o;
}

// Prints each component's line and builds the index of the components backed up.
class DriveBackup : public BackupSink {
public:
    DriveBackup(uint32_t storage, uint32_t first_snid, yb_list* index)
        : storage_(storage), next_(first_snid), index_(index) {}

    uint32_t block_snid(const std::string&, uint16_t flag, uint32_t, bool) override {
        if (flag == 2)
            content_ = next_;
        else
            stat_ = next_;
        return next_++;
    }

    void block_answer(const std::string&, uint16_t, uint32_t, int n, void** v,
                      int* ty) override {
        BlockOutcome o = read_block_answer(n, v, ty);
        if (!o.ok) {
            if (!failed_) failure_ = o;
            failed_ = true;
            return;
        }
        datasize_ += o.datasize;
        if (!o.checksum.empty()) checksum_ = o.checksum;
        if (!o.mode_time.empty()) mode_time_ = o.mode_time;
    }

    void component_end(const std::string& path, bool folder, uint32_t when) override {
        ++components_;
        if (failed_ && failure_.code == kDriveSkipped) {
            printf("skipped %s %d %s\n", path.c_str(), static_cast<int>(failure_.code),
                   failure_.message.c_str());
        } else if (failed_) {
            ++failures_;
            printf("failed %s %d %s\n", path.c_str(), static_cast<int>(failure_.code),
                   failure_.message.c_str());
        } else {
            bytes_ += datasize_;
            printf("ok %s %" PRIu64 "\n", path.c_str(), datasize_);
            add_element(path, folder, when);
        }
        fflush(stdout);
        content_ = stat_ = 0;
        datasize_ = 0;
        checksum_.clear();
        mode_time_.clear();
        failed_ = false;
    }

    // A component whose exchange broke: reported, not indexed.
    void broken(const std::string& path) {
        ++components_;
        ++failures_;
        printf("failed %s %d %s\n", path.c_str(), kConnectionError, "Connection error");
    }

    int components() const { return components_; }
    int failures() const { return failures_; }
    uint64_t bytes() const { return bytes_; }
    bool index_ok() const { return index_ok_; }

private:
    void add_element(const std::string& path, bool folder, uint32_t when) {
        PELEM e = yb_list_newelem();
        if (!e || !yb_list_insertelem(index_, e)) {
            if (e) yb_list_free_elem(e);
            index_ok_ = false;
            return;
        }
        bool ok = yb_list_addprop(e, "STORAGEID", dec(storage_).c_str()) &&
                  yb_list_addprop(e, "CPNTNAME", path.c_str()) &&
                  yb_list_addprop(e, "CPNTTYPE", folder ? "2" : "1") &&
                  yb_list_addprop(e, "MODE_TIME",
                                  mode_time_.empty() ? dec(when).c_str() : mode_time_.c_str()) &&
                  (folder || yb_list_addprop(e, "CONTENT_SNID", dec(content_).c_str())) &&
                  yb_list_addprop(e, "STAT_SNID", dec(stat_).c_str()) &&
                  (checksum_.empty() || yb_list_addprop(e, "CHECKSUM", checksum_.c_str())) &&
                  yb_list_addprop(e, "DATASIZE", dec(static_cast<int64_t>(datasize_)).c_str());
        if (!ok) index_ok_ = false;
    }

    uint32_t storage_, next_;
    yb_list* index_;
    uint32_t content_ = 0, stat_ = 0;
    uint64_t datasize_ = 0, bytes_ = 0;
    std::string checksum_, mode_time_;
    BlockOutcome failure_;
    bool failed_ = false, index_ok_ = true;
    int components_ = 0, failures_ = 0;
};

int run_backup(const DriveArgs& a) {
    const std::string tree = absolute(a.paths[0]);
    struct stat st {};
    if (tree.empty() || lstat(tree.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "standin drive: %s is not a folder\n", a.paths[0].c_str());
        return 1;
    }
    StandinList index(yb_list_newlist());
    if (!index) return 1;
    PSESS s = open_session(a, "serv_fs");
    if (!s) return 1;
    auto start = std::chrono::steady_clock::now();
    DriveBackup sink(a.storage, a.first_snid, index.get());
    // Whatever was answered before a broken exchange is printed and indexed.
    bool whole = drive_backup_tree(s, a.storage, tree, sink);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close_session(s);
    if (!whole) sink.broken(tree);
    printf("components %d bytes %" PRIu64 " seconds %.3f\n", sink.components(), sink.bytes(),
           seconds);
    fflush(stdout);
    bool written = yb_list_write(a.paths[1].c_str(), index.get()) != 0;
    if (!written) fprintf(stderr, "standin drive: can't write %s\n", a.paths[1].c_str());
    return whole && written && sink.index_ok() && sink.failures() == 0 ? 0 : 1;
}

int run_restore(const DriveArgs& a) {
    StandinList list(yb_list_newlist());
    if (!list) return 1;
    if (!yb_list_read(a.paths[0].c_str(), list.get(), 0)) {
        fprintf(stderr, "standin drive: can't read the record list %s\n", a.paths[0].c_str());
        return 1;
    }
    if (!a.redir.empty()) {
        for (PELEM e = list->phead; e; e = e->pnext)
            if (!yb_list_modprop(e, "REDIR_PATH", a.redir.c_str())) return 1;
    }
    PSESS s = open_session(a, "serv_fs");
    if (!s) return 1;
    bool all_ok = false;
    bool answered = drive_restore(s, list.get(), [&](int n, void** v, int* ty) {
        // An empty list arrives as no list at all.
        const yb_trans_answer answer = yb_trans_read_answer(&kDorvRstExec, n, v, ty);
        yb_list* out = answer.list;
        all_ok = answer.success;
        for (PELEM e = out ? out->phead : nullptr; e; e = e->pnext) {
            const char* r = yb_list_getprop(e, "RESULT");
            const char* code = yb_list_getprop(e, "ERR_CODE");
            const char* size = yb_list_getprop(e, "FILESIZE");
            const char* name = yb_list_getprop(e, "CPNTNAME");
            const char* renamed = yb_list_getprop(e, "NEW_CPNTNAME");
            printf("%s %s %s %s%s%s\n", r ? r : "-", code ? code : "-", size ? size : "-",
                   name ? name : "-", renamed ? " " : "", renamed ? renamed : "");
            if (!r || strcmp(r, "1") != 0) all_ok = false;
        }
        printf("message %s\n",
               n >= 1 && ty[n - 1] == YB_PCHAR ? one_line(static_cast<char*>(v[n - 1])).c_str()
                                                : "");
        fflush(stdout);
    });
    close_session(s);
    if (!answered) {
        printf("message Connection error\n");
        return 1;
    }
    return all_ok ? 0 : 1;
}

int run_task(const DriveArgs& a) {
    int64_t id = 0;
    std::string service;
    if (!parse_i64(a.paths[0].c_str(), &id) || id <= 0) return drive_usage("ID is a task id");
    if (!standin_db_open(a.db)) {
        fprintf(stderr, "standin drive: can't open the database %s\n", a.db.c_str());
        return 1;
    }
    if (!drive_task_service(id, &service)) {
        fprintf(stderr, "standin drive: no task %s\n", a.paths[0].c_str());
        return 1;
    }
    PSESS s = open_session(a, service.c_str());
    if (!s) return 1;
    const bool ok = drive_queued_task(s, id);
    close_session(s);
    printf("task %lld %s\n", static_cast<long long>(id), ok ? "done" : "failed");
    return ok ? 0 : 1;
}

}  // namespace

int standin_drive(int argc, char** argv) {
    DriveArgs a;
    if (argc >= 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        fputs(kDriveUsage, stdout);
        return 0;
    }
    if (!parse_args(argc, argv, &a)) return drive_usage();
    if (a.mode == "task") return run_task(a);
    return a.mode == "backup" ? run_backup(a) : run_restore(a);
}

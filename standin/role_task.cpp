// The group role's services handed to a child process: "serv_task" (START_TASK, then the task's
// driver on the same session) and "serv_nattest" (nattest.cpp). The child is this program,
// started as `standin --session-child SERVICE STATE HOSTID DB`.
//
// START_TASK succeeds once per task, for the initiator's certificate (the local host's for a
// local task) with the task's ticket and, for a peer task, the server host as FINAL_HOSTID;
// else (5, 101, "Invalid task"). The driver then requests the kind's service on the session
// (the worker's final acknowledgement answers), runs its transactions, records their answers,
// ends the session and marks the task done.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "answer.h"
#include "backup.h"
#include "db.h"
#include "driver.h"
#include "group.h"
#include "nattest.h"
#include "restore_start.h"
#include "standin.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_xerror.h"

namespace {

constexpr int kInvalidTask = 101;
// The local task that prepares a new storage's folder on its host.
constexpr int64_t kStorageTaskType = 112;
std::string g_db_path;

struct Task {
    int64_t id = 0, grp = 0, type = 0, initiator = 0, server = 0, relay = 0, ticket = 0;
    int64_t storage = 0, dst = 0;
    std::string kind, folder, redir, service;
};

bool load_task(int64_t id, Task* t) {
    std::vector<DbRow> rows;
    if (!db_exec("SELECT id, grp, type, initiator, server, relay, ticket, storage, dst, kind, "
                 "folder, redir, service FROM tasks WHERE id = ?",
                 {id}, &rows) ||
        rows.empty())
        return false;
    const DbRow& r = rows[0];
    t->id = db_as_int(r[0]);
    t->grp = db_as_int(r[1]);
    t->type = db_as_int(r[2]);
    t->initiator = db_as_int(r[3]);
    t->server = db_as_int(r[4]);
    t->relay = db_as_int(r[5]);
    t->ticket = db_as_int(r[6]);
    t->storage = db_as_int(r[7]);
    t->dst = db_as_int(r[8]);
    t->kind = db_as_text(r[9]);
    t->folder = db_as_text(r[10]);
    t->redir = db_as_text(r[11]);
    t->service = db_as_text(r[12]);
    return true;
}

// The answer row of one driven transaction, recorded as the task's next answer.
DriveLastRow record_answer(int64_t task, const char* name) {
    return [task, name](int n, void** v, int* ty) {
        int64_t seq = db_int("SELECT COUNT(*) FROM task_answers WHERE task = ?", {task}, 0) + 1;
        db_exec("INSERT INTO task_answers(task, seq, trans, vals) VALUES(?, ?, ?, ?)",
                {task, seq, std::string(name), db_format_values(n, v, ty)});
    };
}

int64_t next_snid(int64_t storage) {
    return db_int("SELECT COALESCE(MAX(snid), 0) + 1 FROM blocks WHERE storage = ?", {storage}, 1);
}

// The task's blocks: each given the storage's next snid and recorded before it is sent; every
// answer recorded as the task's.
class TaskBackup : public BackupSink {
public:
    explicit TaskBackup(const Task& task) : task_(task) {}
    uint32_t block_snid(const std::string& path, uint16_t flag, uint32_t when,
                        bool folder) override {
        int64_t snid = next_snid(task_.storage);
        db_exec(
            "INSERT INTO blocks(storage, snid, task, cpntname, flag, cpnttype, mode_time) "
            "VALUES(?, ?, ?, ?, ?, ?, ?)",
            {task_.storage, snid, task_.id, path, static_cast<int64_t>(flag),
             static_cast<int64_t>(folder ? 2 : 1), static_cast<int64_t>(when)});
        return static_cast<uint32_t>(snid);
    }
    void block_answer(const std::string&, uint16_t, uint32_t snid, int n, void** v,
                      int* ty) override {
        record_answer(task_.id, "DORV_BKP_EXEC")(n, v, ty);
        int32_t result = -1;
        if (arg_i4(n, v, ty, 0, &result) && result == TRANS_OK) {
            // The content's MD5, which the restore list gives back for the restore to check.
            yb_list* list = n == 3 ? arg_list(n, v, ty, 1) : nullptr;
            const char* sum = list ? yb_list_getlprop(list, "CHECKSUM") : nullptr;
            if (sum && *sum)
                db_exec("UPDATE blocks SET checksum = ? WHERE storage = ? AND snid = ?",
                        {std::string(sum), task_.storage, static_cast<int64_t>(snid)});
            return;
        }
        // The block did not land: the restore list must not name it, and the task failed.
        ++failures_;
        db_exec("DELETE FROM blocks WHERE storage = ? AND snid = ?",
                {task_.storage, static_cast<int64_t>(snid)});
    }
    int failures() const { return failures_; }

private:
    const Task& task_;
    int failures_ = 0;
};

// The answer of a restore, a copy or a migration: a success whose every element was done.
DriveLastRow list_answer(int64_t task, const char* name, bool* all_ok) {
    return [task, name, all_ok](int n, void** v, int* ty) {
        record_answer(task, name)(n, v, ty);
        int32_t result = -1;
        const bool success = arg_i4(n, v, ty, 0, &result) && result == TRANS_OK && n == 3;
        yb_list* out = success ? arg_list(n, v, ty, 1) : nullptr;
        // An empty list arrives as no list at all.
        *all_ok = success && (out || ty[1] == YB_LIST);
        for (PELEM e = out ? out->phead : nullptr; e; e = e->pnext) {
            // An element the worker marked failed (RESULT other than 1).
            const char* r = yb_list_getprop(e, "RESULT");
            if (r && strcmp(r, "1") != 0) *all_ok = false;
        }
    };
}

// One DORV_RST_EXEC over the components that the initiator's backups recorded on the storage:
// the newest content and cosmetic block of each, in the order they were first backed up; a
// job of the new-restore wizard lists only its chosen components (restore_start.cpp).
bool restore(PSESS s, const Task& task) {
    bool all_ok = false;
    if (restore_is_selection_task(task.id)) {
        StandinList chosen(yb_list_newlist());
        return chosen && restore_selection_elements(task.id, task.redir, chosen.get()) &&
               drive_restore(s, chosen.get(), list_answer(task.id, "DORV_RST_EXEC", &all_ok)) && all_ok;
    }
    std::vector<DbRow> rows;
    db_exec(
        "SELECT x.*, (SELECT c.checksum FROM blocks c WHERE c.storage = ? AND c.snid = x.content) "
        "FROM (SELECT b.cpntname, MAX(b.cpnttype), MAX(b.mode_time), "
        "MAX(CASE WHEN b.flag = 2 THEN b.snid ELSE 0 END) AS content, "
        "MAX(CASE WHEN b.flag = 1 THEN b.snid ELSE 0 END), MIN(b.snid) AS first "
        "FROM blocks b JOIN tasks t ON t.id = b.task "
        "WHERE b.storage = ? AND t.kind = 'backup' AND t.initiator = ? "
        "GROUP BY b.cpntname) x ORDER BY x.first",
        {task.storage, task.storage, task.initiator}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return false;
    for (const DbRow& r : rows) {
        PELEM e = standin_new_elem(list.get());
        if (!e) return false;
        yb_list_addprop(e, "STORAGEID", dec(task.storage).c_str());
        yb_list_addprop(e, "MODE_TIME", db_as_text(r[2]).c_str());
        yb_list_addprop(e, "CPNTNAME", db_as_text(r[0]).c_str());
        if (!task.redir.empty()) yb_list_addprop(e, "REDIR_PATH", task.redir.c_str());
        yb_list_addprop(e, "CPNTTYPE", db_as_text(r[1]).c_str());
        if (db_as_int(r[3])) yb_list_addprop(e, "CONTENT_SNID", db_as_text(r[3]).c_str());
        if (db_as_int(r[4])) yb_list_addprop(e, "STAT_SNID", db_as_text(r[4]).c_str());
        if (!db_is_null(r[6])) yb_list_addprop(e, "CHECKSUM", db_as_text(r[6]).c_str());
    }
    return drive_restore(s, list.get(), list_answer(task.id, "DORV_RST_EXEC", &all_ok)) && all_ok;
}

// One DORV_CPY_BLOCK or DORV_MIG_BLOCK over the source storage's blocks, each given a new
// snid of the destination storage; a migration moves the blocks' records there.
bool copy_blocks(PSESS s, const Task& task) {
    const bool migrate = task.kind == "migrate";
    std::vector<DbRow> rows;
    db_exec(
        "SELECT snid, task, cpntname, flag, cpnttype, mode_time, checksum FROM blocks "
        "WHERE storage = ? ORDER BY snid",
        {task.storage}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return false;
    int64_t dst_snid = next_snid(task.dst);
    for (const DbRow& r : rows) {
        PELEM e = standin_new_elem(list.get());
        if (!e) return false;
        yb_list_addprop(e, "SRC_STORAGEID", dec(task.storage).c_str());
        yb_list_addprop(e, "DST_STORAGEID", dec(task.dst).c_str());
        yb_list_addprop(e, "SRC_SNID", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "DST_SNID", dec(dst_snid).c_str());
        db_exec(
            "INSERT INTO blocks(storage, snid, task, cpntname, flag, cpnttype, mode_time, "
            "checksum) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
            {task.dst, dst_snid, r[1], r[2], r[3], r[4], r[5], r[6]});
        ++dst_snid;
    }
    if (migrate) db_exec("DELETE FROM blocks WHERE storage = ?", {task.storage});
    void* v[1] = {list.get()};
    int ty[1] = {YB_LIST};
    const char* name = migrate ? "DORV_MIG_BLOCK" : "DORV_CPY_BLOCK";
    bool all_ok = false;
    return drive_transaction(s, name, 1, v, ty, list_answer(task.id, name, &all_ok)) && all_ok;
}

// The local task of a new storage: DORV_STORAGEPATH_CREATE with the storage's record; the
// storage counts as created (STATUS 2) once the host answers 0.
bool storage_path(PSESS s, const Task& task) {
    StandinList list(standin_storage_list(static_cast<uint32_t>(task.grp),
                                          static_cast<uint32_t>(task.initiator)));
    PELEM found = nullptr;
    for (PELEM e = list ? list->phead : nullptr; e && !found; e = e->pnext) {
        const char* sid = yb_list_getprop(e, "STORAGEID");
        if (sid && dec(task.storage) == sid) found = e;
    }
    if (!found) return false;
    const std::string name = "DORV_STORAGEPATH_CREATE";
    bool created = false;
    void* v[1] = {found};
    int ty[1] = {YB_ELEM};
    bool ok = drive_transaction(s, name.c_str(), 1, v, ty, [&](int n, void** av, int* aty) {
        record_answer(task.id, "DORV_STORAGEPATH_CREATE")(n, av, aty);
        int32_t code = -1;
        created = arg_i4(n, av, aty, 0, &code) && code == TRANS_OK;
    });
    if (created) db_exec("UPDATE storages SET status = 2 WHERE id = ?", {task.storage});
    return ok && created;
}

// A file the initiator fetches from the server host (its friend's): one DORV_RCV_FILE with
// the file's path and size there, into the folder the task names (the worker's default
// folder without one).
bool receive_file(PSESS s, const Task& task) {
    struct stat st {};
    if (task.folder.empty() || stat(task.folder.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        YB_LOG(1, "Task %lld: no file %s to send", static_cast<long long>(task.id),
               task.folder.c_str());
        return false;
    }
    StandinList list(yb_list_newlist());
    PELEM e = list ? standin_new_elem(list.get()) : nullptr;
    if (!e) return false;
    yb_list_addprop(e, "SRC_PATH", task.folder.c_str());
    if (!task.redir.empty()) yb_list_addprop(e, "DST_PATH", task.redir.c_str());
    yb_list_addprop(e, "SIZE", dec(static_cast<int64_t>(st.st_size)).c_str());
    void* v[1] = {list.get()};
    int ty[1] = {YB_LIST};
    bool all_ok = false;
    return drive_transaction(s, "DORV_RCV_FILE", 1, v, ty,
                             list_answer(task.id, "DORV_RCV_FILE", &all_ok)) &&
           all_ok;
}

// An original of album task.dst that the initiator fetches from the server host, the album's
// publisher: one DORV_RCV_ALBUM_FILE with the album's record (into the album's default folder
// on the initiator) and the file with its size and the publisher's pack that holds it, so that
// the file keeps its place under the pack's folder.
bool receive_album_file(PSESS s, const Task& task) {
    struct stat st {};
    if (task.folder.empty() || stat(task.folder.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        YB_LOG(1, "Task %lld: no file %s to send", static_cast<long long>(task.id),
               task.folder.c_str());
        return false;
    }
    std::vector<DbRow> album, packs;
    db_exec("SELECT name FROM albums WHERE id = ? AND grp = ?", {task.dst, task.grp}, &album);
    db_exec("SELECT pathname FROM album_packs WHERE album = ? AND host = ?", {task.dst, task.server},
            &packs);
    if (album.empty()) {
        YB_LOG(1, "Task %lld: no album %lld in group %lld", static_cast<long long>(task.id),
               static_cast<long long>(task.dst), static_cast<long long>(task.grp));
        return false;
    }
    // The longest pack of the publisher whose folder holds the file.
    std::string pack;
    for (const DbRow& r : packs) {
        std::string p = db_as_text(r[0]);
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        const bool holds = task.folder.size() > p.size() && task.folder.compare(0, p.size(), p) == 0 &&
                           (p == "/" || task.folder[p.size()] == '/');
        if (holds && p.size() > pack.size()) pack = p;
    }
    const std::string id = dec(task.dst);
    StandinList list(yb_list_newlist());
    PELEM e = list ? standin_new_elem(list.get()) : nullptr;
    if (!e || !yb_list_addlprop(list.get(), "ALBUM_ID", id.c_str()) ||
        !yb_list_addlprop(list.get(), "ALBUMMGT_ALBUMID", id.c_str()) ||
        !yb_list_addlprop(list.get(), "ALBUM_NAME", db_as_text(album[0][0]).c_str()) ||
        !yb_list_addlprop(list.get(), "ALBUMMGT_PATHNAME", ""))
        return false;
    yb_list_addprop(e, "SRC_PATH", task.folder.c_str());
    if (!pack.empty()) yb_list_addprop(e, "ALBUMPACK_PATHNAME", pack.c_str());
    yb_list_addprop(e, "SIZE", dec(static_cast<int64_t>(st.st_size)).c_str());
    void* v[1] = {list.get()};
    int ty[1] = {YB_LIST};
    bool all_ok = false;
    return drive_transaction(s, "DORV_RCV_ALBUM_FILE", 1, v, ty,
                             list_answer(task.id, "DORV_RCV_ALBUM_FILE", &all_ok)) &&
           all_ok;
}

bool run_driver(PSESS s, const Task& task) {
    if (task.kind == "backup" && backup_is_selection_task(task.id)) {
        TaskBackup sink(task);
        return backup_run_selection_task(s, task.id, sink) && sink.failures() == 0;
    }
    if (task.kind == "backup") {
        std::string folder = task.folder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        TaskBackup sink(task);
        return drive_backup_tree(s, static_cast<uint32_t>(task.storage), folder, sink) &&
               sink.failures() == 0;
    }
    if (task.kind == "restore") return restore(s, task);
    if (task.kind == "copy" || task.kind == "migrate") return copy_blocks(s, task);
    if (task.kind == "receive") return task.dst ? receive_album_file(s, task) : receive_file(s, task);
    if (task.type == kStorageTaskType && task.storage) return storage_path(s, task);
    // Any other local task: its service only, then the end of the session.
    return true;
}

const char* service_of(const Task& task) {
    if (task.kind == "backup" || task.kind == "restore" || task.kind == "receive")
        return "serv_fs";
    if (task.kind == "copy" || task.kind == "migrate") return "serv_sn";
    return task.service.c_str();
}

int start_task(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t id = 0, final_host = 0;
    int32_t ticket = 0;
    bool shaped = (count == 2 || count == 3) && arg_u4(count, values, types, 0, &id) &&
                  arg_i4(count, values, types, 1, &ticket) &&
                  (count == 2 || arg_u4(count, values, types, 2, &final_host));
    Task task;
    bool valid =
        shaped && load_task(id, &task) && ticket == task.ticket &&
        cert == static_cast<uint32_t>(task.initiator) &&
        (task.kind == "local" ? count == 2
                              : count == 3 && final_host == static_cast<uint32_t>(task.server));
    // Once per task: the first valid request takes it.
    if (valid) {
        DbTxn txn;
        valid = txn.ok() &&
                db_int("SELECT started FROM tasks WHERE id = ? AND state = 'open'", {task.id}, 1) ==
                    0 &&
                db_exec("UPDATE tasks SET started = 1 WHERE id = ?", {task.id}) && txn.commit();
    }
    if (!valid) {
        YB_LOG(3, "START_TASK refused for task %u from host %u", id, cert);
        return Answer().i4(TRANS_ERROR).i4(kInvalidTask).s("Invalid task").send(t);
    }
    if (!Answer().i4(TRANS_OK).s("Task started").send(t)) return 0;
    // The client closes "serv_task" on its side and waits for one service request on the
    // same session: the driver asks for the kind's service.
    PSESS s = t->psess;
    yb_session_set_idle(s);
    yb_session_close_service(s);
    bool ok = yb_session_start_service(s, service_of(task));
    if (ok) {
        YB_LOG(5, "Task %u: service %s started", id, service_of(task));
        ok = run_driver(s, task);
    }
    if (!ok) YB_LOG(3, "Task %u: the driver failed", id);
    db_exec("UPDATE tasks SET state = ? WHERE id = ?",
            {std::string(ok ? "done" : "failed"), task.id});
    // The session ends with this task.
    return 0;
}

}  // namespace

bool drive_task_service(int64_t id, std::string* service) {
    Task task;
    if (!load_task(id, &task)) return false;
    *service = service_of(task);
    return true;
}

bool drive_queued_task(PSESS s, int64_t id) {
    Task task;
    if (!load_task(id, &task)) return false;
    const bool ok = run_driver(s, task);
    db_exec("UPDATE tasks SET state = ? WHERE id = ?",
            {std::string(ok ? "done" : "failed"), task.id});
    return ok;
}

int group_hand_over(PSESS psess) {
    if (!psess->service) return 0;
    std::string service = psess->service;
    if (service != "serv_task" && service != "serv_nattest") return 0;
    std::vector<std::string> a = {"standin",
                                  "--session-child",
                                  service,
                                  standin_state_dir(),
                                  std::to_string(yb_conn_get_local_hostid()),
                                  g_db_path};
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    int pid = forkserv(psess, standin_program().c_str(), argv.data(), static_cast<int>(argv.size()),
                       0, 0);
    YB_LOG(5, "Session for %s handed to child %d", service.c_str(), pid);
    return pid > 0;
}

void standin_task_db(const std::string& path) {
    g_db_path = path;
}

int standin_session_child(int argc, char** argv) {
    // Nothing may be written to the standard streams before the session is rebuilt.
    if (argc != 5) return 2;
    const std::string service = argv[1], state = argv[2], db = argv[4];
    uint32_t hostid = 0;
    if (!parse_u32(argv[3], &hostid)) return 2;
    init_xerror();
    init_myenviron();
    PSESS s = yb_session_create_fromsockfd(0, 1);
    set_app_dir(state.c_str());
    yb_log_init(state.c_str(), "standin-child", 5, 1);
    if (!s) return 1;
    int rc = 1;
    if (standin_db_open(db) &&
        init_network_with_ssl(hostid, 0, nullptr, "client.pem", "ca_list.pem", "dhparam.pem")) {
        if (service == "serv_task")
            standin_add("START_TASK", start_task);
        else
            nattest_register();
        if (yb_session_final_service_ack(s)) {
            yb_trans_wait(s, 1, nullptr);
            rc = 0;
        }
    }
    yb_session_free(s);
    yb_free(s);
    yb_trans_freeall();
    return rc;
}

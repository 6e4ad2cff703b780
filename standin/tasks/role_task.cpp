// The group role's services handed to a child process: "serv_task" (START_TASK, then the task's
// driver on the same session) and "serv_nattest" (nattest.cpp). The child is this program,
// started as `standin --session-child SERVICE STATE HOSTID DB PEERWAIT`.
//
// START_TASK succeeds once per task, for the initiator's certificate (the local host's for a
// local task) with the task's ticket and, for a peer task, the server host as FINAL_HOSTID;
// else (5, 101, "Invalid task"). Once it is answered the request is over: the driver then runs
// apart from it, bounded by its worker's life, not by a request's wait. It requests the kind's
// service on the session (the worker's final acknowledgement answers), runs its transactions,
// records their answers, ends the session and marks the task done or failed. While it runs it
// holds a lock file beside the database; the group role's watch marks failed a started task
// whose driver died (its lock free) without ending it, and a task handed out whose connectors
// all ended without starting it (pairing_watch_once).
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "answer.h"
#include "backup.h"
#include "block_queries.h"
#include "blocks.h"
#include "care_trans.h"
#include "db.h"
#include "driver.h"
#include "fw_trans.h"
#include "group.h"
#include "nattest.h"
#include "pairing.h"
#include "restore_list.h"
#include "restore_start.h"
#include "standin.h"
#include "storage_care.h"
#include "vault_trans.h"
#include "ybp_lockfile.h"
#include "yb_conn_life.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_xerror.h"

namespace {

constexpr int kInvalidTask = 101;
// The answers of a task are kept whole for ten minutes after its end (a scene or a person
// reads them then), afterwards the last of each kind; the watch drops the others once a minute.
constexpr int64_t kAnswersKept = 600;
constexpr int kPruneEvery = 60;
// The local task that prepares a new storage's folder on its host.
constexpr int64_t kStorageTaskType = 112;
std::string g_db_path;
int g_peer_wait = YB_TRANS_VALUE_WAIT;
// The task that this child's START_TASK took, and the descriptor of its driver's lock.
int64_t g_taken = 0;
int g_driver_lock = -1;

// The lock file of a task's driver: beside the scene's database, so that every role and
// child of the scene finds the same one; the kernel frees the lock when the driver dies.
std::string driver_lock_path(int64_t task) {
    return g_db_path + ".driver." + std::to_string(task);
}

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

DriveLastRow record_answer(int64_t task, const char* name) {
    return drive_record_answer(task, name);
}

// The task's blocks: each given the storage's next snid and recorded before it is sent (in one
// step, so that tasks on the same storage never share a number; a block without its record is
// not sent), as
// stored once its answer says so (a block whose answer never came may not be whole, and the
// restore list names only stored blocks); every answer recorded as the task's. A component
// whose size and time are those of its newest stored blocks from the initiator's backups on
// the storage is not sent again: the restore takes those blocks.
//
// The database is written twice a round, not at every block: the round's records all at once
// before its first block is sent, then its answers (and the writes its caller left for later)
// all at once at its end, or once a second in a round that lasts. A block of the round that
// was not sent loses its record at its end. A driver that dies within a round leaves the
// answered blocks not written yet not stored: the storage's check removes them, as it does any
// block whose answer was lost.
class TaskBackup : public BackupSink {
public:
    explicit TaskBackup(const Task& task) : task_(task) {}
    ~TaskBackup() override { round_end(); }

    void round_begin(const std::vector<DriveBlock>& blocks) override {
        round_end();
        std::vector<BlockRecord> records;
        for (const DriveBlock& b : blocks)
            records.push_back({b.path, b.flag, b.folder ? 2 : 1, b.when, b.size});
        DbTxn txn;
        flush_later();
        const std::vector<int64_t> snids = blocks_add(task_.storage, task_.id, records);
        if (!txn.commit()) return;
        for (size_t i = 0; i < snids.size(); ++i)
            planned_[{blocks[i].path, blocks[i].flag}] = snids[i];
    }
    void round_end() override {
        if (planned_.empty() && later_.empty()) return;
        DbTxn txn;
        flush_later();
        // Recorded for the round and never sent: nothing of them is on the storage.
        for (const auto& [block, snid] : planned_)
            blocks_answered(task_.storage, snid, task_.id, false, "", -1);
        planned_.clear();
        txn.commit();
    }
    // A write left for the round's end; those of a round that lasts (large or slow blocks)
    // are written once a second, so that a driver that dies loses a second of answers at most.
    void later(std::function<void()> write) override {
        later_.push_back(std::move(write));
        const auto now = std::chrono::steady_clock::now();
        if (now - written_ < kLaterAtMost) return;
        DbTxn txn;
        flush_later();
        txn.commit();
    }

    bool unchanged(const std::string& path, const struct stat& st, bool folder) override {
        // Every component the walk covers is asked about once: the run's own list.
        seen_.insert(path);
        if (folder) seen_folders_.insert(path);
        // Records are trusted only once the storage was checked for this backup.
        if (trusted_ < 0) trusted_ = care_trusts(task_.id) ? 1 : 0;
        if (!trusted_) return false;
        const int64_t when = drive_scan_time(st.st_mtime, st.st_ctime);
        size_ = folder ? 0 : static_cast<int64_t>(st.st_size);
        // A folder has its cosmetic block only; a file needs both, at this time and size, and
        // from one run: the newest run that stored a block of the component is the version a
        // restore gives back, so a block of it lost since makes the component changed (a block
        // of an older run with the same times does not stand in for it).
        std::vector<DbRow> rows;
        db_exec(kBlocksOfLastRunSql, {task_.storage, path, task_.initiator}, &rows);
        for (int64_t flag : folder ? std::vector<int64_t>{1} : std::vector<int64_t>{2, 1}) {
            const auto row = std::find_if(rows.begin(), rows.end(), [flag](const DbRow& r) {
                return db_as_int(r[0]) == flag;
            });
            // A block that a restore found damaged is sent again.
            if (row == rows.end() || db_as_int((*row)[1]) != when ||
                (flag == 2 && db_as_int((*row)[2]) != size_) ||
                blocks_damaged(task_.storage, db_as_int((*row)[3])))
                return false;
        }
        ++(folder ? skipped_folders_ : skipped_files_);
        return true;
    }
    uint32_t block_snid(const std::string& path, uint16_t flag, uint32_t when,
                        bool folder) override {
        const auto it = planned_.find({path, flag});
        if (it != planned_.end()) {
            const int64_t snid = it->second;
            planned_.erase(it);
            return static_cast<uint32_t>(snid);
        }
        // A block out of any round: recorded alone.
        const std::vector<int64_t> one = blocks_add(
            task_.storage, task_.id,
            {{path, static_cast<int64_t>(flag), folder ? 2 : 1, static_cast<int64_t>(when), size_}});
        return one.empty() ? 0 : static_cast<uint32_t>(one[0]);
    }
    void block_answer(const std::string&, uint16_t, uint32_t snid, int n, void** v,
                      int* ty) override {
        later([task = task_.id, vals = db_format_values(n, v, ty)] {
            db_record_answer(task, kDorvBkpExec.name, vals);
        });
        const yb_trans_answer a = yb_trans_read_answer(&kDorvBkpExec, n, v, ty);
        if (a.success) {
            // The content's MD5, which the restore list gives back for the restore to check.
            yb_list* list = a.list;
            const char* sum = list ? yb_list_getlprop(list, "CHECKSUM") : nullptr;
            int64_t datasize = -1;
            if (!list || !parse_i64(yb_list_getlprop(list, "DATASIZE"), &datasize)) datasize = -1;
            later([this, snid, datasize, checksum = std::string(sum ? sum : "")] {
                blocks_answered(task_.storage, snid, task_.id, true, checksum, datasize);
            });
            return;
        }
        // The block did not land: the restore list must not name it. A component that
        // filewright does not back up (a symbolic link) is skipped, its answer kept as the
        // task's; any other failure fails the task, and the walk goes on with the rest.
        if (drive_answer_skipped(n, v, ty))
            ++skipped_links_;
        else
            ++failures_;
        // Cut from the storage after sending, filewright cannot say whether the block landed:
        // its record stays, not stored, and the storage's check removes the block once the task
        // has ended (a record dropped here would leave a landed block unknown to everyone).
        if (drive_answer_fate_unknown(n, v, ty)) return;
        later([this, snid] { blocks_answered(task_.storage, snid, task_.id, false, "", -1); });
    }
    int failures() const { return failures_; }
    // After the run ended done: what its list no longer holds is noted for the retention.
    void note_run() const {
        retention_note_run(task_.storage, task_.initiator, task_.grp, seen_, seen_folders_);
    }
    void log_skipped() const {
        if (skipped_files_ || skipped_folders_)
            YB_LOG(5, "Task %lld: %d unchanged files and %d unchanged folders not sent again",
                   static_cast<long long>(task_.id), skipped_files_, skipped_folders_);
        if (skipped_links_)
            YB_LOG(3, "Task %lld: %d components skipped (links are not backed up)",
                   static_cast<long long>(task_.id), skipped_links_);
        if (failures_)
            YB_LOG(3, "Task %lld: %d blocks failed", static_cast<long long>(task_.id),
                   failures_);
    }

private:
    // The writes left for the round's end, in their order.
    void flush_later() {
        for (const auto& write : later_) write();
        later_.clear();
        written_ = std::chrono::steady_clock::now();
    }
    static constexpr std::chrono::seconds kLaterAtMost{1};

    const Task& task_;
    // The round's numbers of the blocks not asked for yet.
    std::map<std::pair<std::string, uint16_t>, int64_t> planned_;
    std::vector<std::function<void()>> later_;
    std::chrono::steady_clock::time_point written_ = std::chrono::steady_clock::now();
    int failures_ = 0, skipped_files_ = 0, skipped_folders_ = 0, skipped_links_ = 0;
    int trusted_ = -1;
    std::set<std::string> seen_, seen_folders_;
    int64_t size_ = 0;  // of the component last asked about: the walk then sends its blocks
};

// The answer of a restore, a copy or a migration: a success whose every element was done.
// A restore's elements that the group failed itself (extra) join the worker's list before the
// answer is recorded, so that the job counts them and its answer names them.
DriveLastRow list_answer(int64_t task, const yb_trans_desc& desc, bool* all_ok,
                         yb_list* extra = nullptr) {
    return [task, &desc, all_ok, extra](int n, void** v, int* ty) {
        // An empty list arrives as no list at all.
        const yb_trans_answer a = yb_trans_read_answer(&desc, n, v, ty);
        *all_ok = a.success;
        if (&desc == &kDorvRstExec) blocks_note_restore_answer(a.list);
        if (a.success && extra && extra->phead) {
            StandinList made;
            yb_list* list = a.list;
            if (!list) {
                made.reset(yb_list_newlist());
                list = made.get();
            }
            for (PELEM e = extra->phead; list && e; e = e->pnext) yb_list_copy_elem(list, e);
            int32_t ok = TRANS_OK;
            void* values[] = {&ok, list, const_cast<char*>(a.message)};
            int types[] = {YB_INT4, YB_LIST, YB_PCHAR};
            record_answer(task, desc.name)(3, values, types);
            *all_ok = false;
            return;
        }
        record_answer(task, desc.name)(n, v, ty);
        for (PELEM e = a.list ? a.list->phead : nullptr; e; e = e->pnext) {
            // An element the worker marked failed (RESULT other than 1).
            const char* r = yb_list_getprop(e, "RESULT");
            if (r && strcmp(r, "1") != 0) *all_ok = false;
        }
    };
}

// One DORV_RST_EXEC over the components that the task restores from its storage: the newest
// version of each component of the initiator's backups that the storage holds a block of
// (unless another storage holds it whole), or for a job of the new-restore wizard the chosen
// versions of its chosen components (restore_start.cpp). A component whose version the
// storage does not hold whole is not sent: it is a failed element of the answer with its
// reason (restore_list.h).
bool restore(PSESS s, const Task& task) {
    bool all_ok = false;
    StandinList list(yb_list_newlist()), failed(yb_list_newlist());
    if (!list || !failed) return false;
    {
        // The list and the note of the blocks it reads in one write transaction: a retention
        // drop on the storage chooses before both or after both, and then leaves them.
        DbTxn txn;
        if (!txn.ok()) return false;
        if (restore_is_selection_task(task.id)) {
            if (!restore_selection_elements(task.id, task.storage, task.redir, list.get(),
                                            failed.get()))
                return false;
        } else {
            for (const RestoreVersion& v : RestoreBlocks(task.initiator).newest()) {
                // A version of which the storage holds nothing, or part while another storage
                // holds it whole, is that other storage's restore.
                const int64_t best = v.best_storage(task.storage);
                if (!v.on.count(task.storage) || (best != task.storage && v.whole_on(best)))
                    continue;
                if (!restore_list_add(v, task.storage, task.redir, list.get(), failed.get()))
                    return false;
            }
        }
        if (!restore_list_note_reading(task.id, task.storage, list.get()) || !txn.commit())
            return false;
    }
    if (!list->phead && failed->phead) {
        // Nothing the storage holds whole: the group's own answer, no worker asked.
        int32_t ok = TRANS_OK;
        void* values[] = {&ok, failed.get(), const_cast<char*>("Nothing to restore")};
        int types[] = {YB_INT4, YB_LIST, YB_PCHAR};
        record_answer(task.id, kDorvRstExec.name)(3, values, types);
        return false;
    }
    const bool ok = drive_restore(s, list.get(),
                                  list_answer(task.id, kDorvRstExec, &all_ok, failed.get()));
    restore_list_done(task.id);
    return ok && all_ok;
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
    bool created = false;
    auto answered = [&](int n, void** av, int* aty) {
        record_answer(task.id, kDorvStoragePathCreate.name)(n, av, aty);
        created = yb_trans_read_answer(&kDorvStoragePathCreate, n, av, aty).success;
    };
    bool ok = drive_transaction<kDorvStoragePathCreate>(s, answered, found);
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
    bool all_ok = false;
    return drive_transaction<kDorvRcvFile>(s, list_answer(task.id, kDorvRcvFile, &all_ok),
                                           list.get()) &&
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
    bool all_ok = false;
    return drive_transaction<kDorvRcvAlbumFile>(
               s, list_answer(task.id, kDorvRcvAlbumFile, &all_ok), list.get()) &&
           all_ok;
}

bool run_driver(PSESS s, const Task& task) {
    if (task.kind == "local" && care_is_task(task.id, nullptr)) return care_run_task(s, task.id);
    if (task.kind == "backup" && backup_is_selection_task(task.id)) {
        TaskBackup sink(task);
        const bool ok = backup_run_selection_task(s, task.id, sink);
        sink.log_skipped();
        if (ok && sink.failures() == 0) sink.note_run();
        care_after_backup(task.id, ok && sink.failures() == 0);
        return ok && sink.failures() == 0;
    }
    if (task.kind == "backup") {
        std::string folder = task.folder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        TaskBackup sink(task);
        const bool ok = drive_backup_tree(s, static_cast<uint32_t>(task.storage), folder, sink);
        sink.log_skipped();
        if (ok && sink.failures() == 0) sink.note_run();
        care_after_backup(task.id, ok && sink.failures() == 0);
        return ok && sink.failures() == 0;
    }
    if (task.kind == "restore") return restore(s, task);
    if (task.kind == "copy" || task.kind == "migrate")
        return blocks_copy(s, task.id, task.storage, task.dst, task.kind == "migrate");
    if (task.kind == "local" && task.type == kBlockCheckTaskType && task.storage)
        return blocks_check(s, task.id, task.storage);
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

// The end of a task's driver: the task done or failed, its lock file gone (removed while
// still held, so that the watch never takes a new file for the old one).
// A failed task keeps the reason (its answers say more).
void finish_task(int64_t id, bool ok, const char* reason = nullptr) {
    db_exec("UPDATE tasks SET state = ?, reason = ? WHERE id = ?",
            {std::string(ok ? "done" : "failed"),
             ok || !reason ? DbValue(nullptr) : DbValue(std::string(reason)), id});
    if (g_driver_lock >= 0) {
        unlink(driver_lock_path(id).c_str());
        close(g_driver_lock);
        g_driver_lock = -1;
    }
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
        !g_taken && shaped && load_task(id, &task) && ticket == task.ticket &&
        cert == static_cast<uint32_t>(task.initiator) &&
        (task.kind == "local" ? count == 2
                              : count == 3 && final_host == static_cast<uint32_t>(task.server));
    // The driver's lock first, then the task taken: a started task always has a driver whose
    // death the watch can see.
    int lock = -1;
    if (valid) {
        lock = ybp_lockfile_open(driver_lock_path(task.id).c_str());
        valid = lock >= 0 && ybp_lockfile_lock(lock, 0) == 0;
    }
    // Once per task: the first valid request takes it.
    if (valid) {
        DbTxn txn;
        valid = txn.ok() &&
                db_int("SELECT started FROM tasks WHERE id = ? AND state = 'open'", {task.id}, 1) ==
                    0 &&
                db_exec("UPDATE tasks SET started = 1 WHERE id = ?", {task.id}) && txn.commit();
    }
    if (!valid) {
        if (lock >= 0) close(lock);
        YB_LOG(3, "START_TASK refused for task %u from host %u", id, cert);
        return Answer().i4(TRANS_ERROR).i4(kInvalidTask).s("Invalid task").send(t);
    }
    g_driver_lock = lock;
    if (!Answer().i4(TRANS_OK).s("Task started").send(t)) {
        finish_task(task.id, false, "the initiator's connector left before the task's start");
        return 0;
    }
    g_taken = task.id;
    return 1;
}

// A worker's answer to a block or a restore comes once that work is done, which may take far
// longer than any wait on a value (a file of gigabytes, a slow link): the driver waits as long
// as its worker lives. It asks the worker for a keep-alive every peer-wait seconds and lets
// keep-alives restart its wait bound, so that it gives the worker up after three intervals in
// which nothing came (a host gone from the network, a worker stopped). A worker that lives but
// whose transfer stalls ends by its own no-progress deadline: it answers the failure or its
// end closes the session.
void watch_worker(PSESS s) {
    s->value_wait = 3 * g_peer_wait;
    yb_conn_wait_while_alive(s->pconn, g_peer_wait, s->value_wait);
}

// The check tasks of the storages of a task (a check leaves its own left-overs to the next).
void queue_checks(const Task& task) {
    if (task.kind == "local" && task.type == kBlockCheckTaskType) return;
    blocks_queue_check(task.storage);
    blocks_queue_check(task.dst);
}

// Why a driven task failed, from its recorded answers: the failure answer of the initiator's
// worker (the peer of the driver's session, the only worker the driver talks to) in its own
// words and named by its host, elements the worker marked failed, or else that worker ended or
// went silent without its answer. A backup goes on past a block that failed: when its last
// answer is a success, the failure is its last worker's answer that was not one.
std::string driver_failure(const Task& task) {
    std::string vals =
        db_text("SELECT vals FROM task_answers WHERE task = ? ORDER BY seq DESC LIMIT 1",
                {task.id}, "");
    if (vals.rfind("i4:0\t", 0) == 0)
        vals = db_text("SELECT vals FROM task_answers WHERE task = ? AND trans <> 'NOTE' AND "
                       "substr(vals, 1, 5) <> ? ORDER BY seq DESC LIMIT 1",
                       {task.id, std::string("i4:0\t")}, vals);
    if (!vals.empty() && vals.rfind("i4:0\t", 0) != 0) {
        const size_t text = vals.rfind("\ts:");
        return "the worker of host " + std::to_string(task.initiator) + " answered: " +
               (text == std::string::npos ? vals : vals.substr(text + 3));
    }
    // Elements failed (by the worker, or by the group for blocks the storage lacks): how many,
    // and the first one's reason.
    int failed = 0;
    std::string first;
    for (auto& element : standin_answer_elements(vals)) {
        if (!element.count("RESULT") || element["RESULT"] == "1") continue;
        if (!failed++) first = element["COMMENT"];
    }
    if (failed)
        return dec(failed) + (failed == 1 ? " element" : " elements") + " failed on host " +
               std::to_string(task.initiator) +
               (first.empty() ? std::string(" (see the task's answers)") : ", the first: " + first);
    return "the worker of host " + std::to_string(task.initiator) +
           " ended without its answer (see the task's answers)";
}

// The task this child took, driven on the session once START_TASK's request is over.
void drive_taken_task(PSESS s, int64_t id) {
    Task task;
    bool ok = load_task(id, &task);
    // The client closes "serv_task" on its side and waits for one service request on the
    // same session: the driver asks for the kind's service.
    yb_session_set_idle(s);
    yb_session_close_service(s);
    const char* why = "the task is unknown";
    // Blocks an ended task left without their answer are removed from its storages by the
    // next task on them at the latest.
    if (ok) queue_checks(task);
    std::string why_text;
    if (ok) {
        ok = yb_session_start_service(s, service_of(task));
        why_text = "the worker's service could not be started on the session of host " +
                   std::to_string(task.initiator) + ", the initiator";
        why = why_text.c_str();
    }
    if (ok) {
        YB_LOG(5, "Task %lld: service %s started", static_cast<long long>(id), service_of(task));
        watch_worker(s);
        ok = run_driver(s, task);
        if (!ok) why_text = driver_failure(task);
        why = why_text.c_str();
    }
    if (!ok) YB_LOG(3, "Task %lld: the driver failed: %s", static_cast<long long>(id), why);
    finish_task(id, ok, why);
    queue_checks(task);
}

// One pass of the watch: a started task still open whose driver's lock is free lost its
// driver.
void watch_drivers_once() {
    std::vector<DbRow> rows;
    db_exec("SELECT id FROM tasks WHERE state = 'open' AND started = 1", {}, &rows);
    for (const DbRow& r : rows) {
        const int64_t id = db_as_int(r[0]);
        const std::string path = driver_lock_path(id);
        struct stat st {};
        // No lock file: the task was not taken by a driver of ours (a scene set it started).
        if (stat(path.c_str(), &st) != 0) continue;
        const int fd = ybp_lockfile_open(path.c_str());
        if (fd < 0) continue;
        if (ybp_lockfile_lock(fd, 0) == 0 && ybp_lockfile_is_current(fd, path.c_str())) {
            if (db_int("SELECT COUNT(*) FROM tasks WHERE id = ? AND state = 'open'", {id}, 0)) {
                db_exec("UPDATE tasks SET state = 'failed', reason = ? WHERE id = ? AND "
                        "state = 'open'",
                        {std::string("its driver ended without ending it"), id});
                YB_LOG(3, "Task %lld: its driver ended without ending it: failed",
                       static_cast<long long>(id));
                Task task;
                if (load_task(id, &task)) queue_checks(task);
            }
            unlink(path.c_str());
        }
        close(fd);
    }
}

}  // namespace

DriveLastRow drive_record_answer(int64_t task, const char* name) {
    return [task, name](int n, void** v, int* ty) {
        db_record_answer(task, name, db_format_values(n, v, ty));
    };
}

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
    finish_task(task.id, ok, "a worker failed the task or ended without its answer");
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
                                  g_db_path,
                                  std::to_string(g_peer_wait)};
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    int pid = forkserv(psess, standin_program().c_str(), argv.data(), static_cast<int>(argv.size()),
                       0, 0);
    YB_LOG(5, "Session for %s handed to child %d", service.c_str(), pid);
    return pid > 0;
}

void standin_task_db(const std::string& path, int peer_wait) {
    g_db_path = path;
    g_peer_wait = peer_wait;
}

void standin_watch_drivers(void) {
    std::thread([] {
        for (int pass = 1;; ++pass) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            db_checkpoint();
            watch_drivers_once();
            pairing_watch_once();
            care_watch_once();
            care_watch_absent_once();
            if (pass % kPruneEvery == 0) {
                const int64_t dropped = db_prune_answers(kAnswersKept);
                if (dropped)
                    YB_LOG(5, "%lld answers of tasks ended long ago dropped",
                           static_cast<long long>(dropped));
            }
        }
    }).detach();
}

int standin_session_child(int argc, char** argv) {
    // Nothing may be written to the standard streams before the session is rebuilt.
    if (argc != 6) return 2;
    const std::string service = argv[1], state = argv[2], db = argv[4];
    uint32_t hostid = 0, peer_wait = 0;
    if (!parse_u32(argv[3], &hostid) || !parse_u32(argv[5], &peer_wait) || peer_wait == 0 ||
        peer_wait > 3600)
        return 2;
    g_db_path = db;
    g_peer_wait = static_cast<int>(peer_wait);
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
            if (service == "serv_task") {
                // Requests until one takes a task (a refused START_TASK may be followed by
                // another); that task's driver then runs apart from the request.
                while (!g_taken && yb_trans_wait(s, 0, nullptr)) {
                }
                if (g_taken) drive_taken_task(s, g_taken);
            } else {
                yb_trans_wait(s, 1, nullptr);
            }
            rc = 0;
        }
    }
    yb_session_free(s);
    yb_free(s);
    yb_trans_freeall();
    return rc;
}

// The restore job that the new-restore wizard starts, on the group role's "serv_rstmaster":
//
//   DORV_RST_START v1 (u4 group, u4 user, u4 host, l components): (0, "Restore job created"),
//     a restore task of the host named JOBNAME (else "Restore of <date>"); refusals (5, text).
//
// Each component (CPNTNAME, else CPNT_DIR and CPNT_NAME joined) is looked up in the host's
// backup index: a folder stands for every entry at or below it, a file for its newest version,
// or for the version of the run BID when the element carries one. A component named twice, or
// inside a folder also chosen, is restored once, as first chosen. REDIR_PATH, when present,
// must be an absolute folder path without "..": the restore writes there followed by each
// component's own absolute path. HOSTID, when present, must be the request's host.
//
// The components are kept beside the task (table restore_parts); when the task runs, its one
// DORV_RST_EXEC lists the blocks that the chosen versions' backup runs stored (role_task.cpp).
// The job is a restore task per storage that holds some of the chosen versions.
#include "restore_start.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "answer.h"
#include "backup_index.h"
#include "db.h"
#include "restore_list.h"
#include "standin.h"
#include "yb_log.h"
#include "yb_sess.h"

namespace {

constexpr int64_t kRestoreTaskType = 2;

// restore_started: the tasks made here (an empty choice too); restore_parts: their components.
bool schema() {
    return backup_index_schema() &&
           db_exec("CREATE TABLE IF NOT EXISTS restore_started(task INTEGER PRIMARY KEY)") &&
           db_exec("CREATE TABLE IF NOT EXISTS restore_parts(task INTEGER NOT NULL, "
                   "seq INTEGER NOT NULL, path TEXT NOT NULL, type INTEGER NOT NULL, "
                   "backupid INTEGER NOT NULL, PRIMARY KEY(task, seq))");
}

// Runs of '/' made one, a trailing '/' dropped (but for "/" itself).
std::string clean_path(const std::string& path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool has_dotdot(const std::string& path) {
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end - at == 2 && path.compare(at, 2, "..") == 0) return true;
        at = end + 1;
    }
    return false;
}

// An absolute path without "..", within PATH_MAX.
bool sound_path(const std::string& path) {
    return !path.empty() && path[0] == '/' && !has_dotdot(path) && path.size() < PATH_MAX;
}

// A chosen version of an index entry.
struct Part {
    std::string path;
    int type = kIndexFile;
    int64_t backupid = 0;
};

// The component's name: CPNTNAME, else CPNT_DIR and CPNT_NAME joined; "" when it has none.
std::string component_name(PELEM e) {
    if (const char* name = yb_list_getprop(e, "CPNTNAME")) return name;
    const char* dir = yb_list_getprop(e, "CPNT_DIR");
    const char* name = yb_list_getprop(e, "CPNT_NAME");
    if (!dir || !name) return "";
    return std::string(dir) + "/" + name;
}

// The parts of the component list, by path; false with *why when one is refused.
bool resolve(yb_list* list, uint32_t host, std::map<std::string, Part>* parts,
             std::string* why) {
    const std::vector<BackupIndexEntry> entries = backup_index_entries(host);
    for (PELEM e = list->phead; e; e = e->pnext) {
        const std::string raw = component_name(e);
        const std::string name = clean_path(raw);
        if (!sound_path(name)) {
            *why = "Bad component name " + raw;
            return false;
        }
        const char* hostid = yb_list_getprop(e, "HOSTID");
        uint32_t hid = 0;
        if (hostid && (!parse_u32(hostid, &hid) || hid != host)) {
            *why = "Components must be of the host";
            return false;
        }
        const std::string prefix = name == "/" ? "/" : name + "/";
        std::vector<Part> found;
        for (const BackupIndexEntry& entry : entries) {
            const bool same = entry.path == name;
            if (!same && entry.path.compare(0, prefix.size(), prefix) != 0) continue;
            Part p{entry.path, entry.type, entry.backupid};
            const char* bid = yb_list_getprop(e, "BID");
            if (same && entry.type == kIndexFile && bid) {
                int64_t want = 0;
                p.backupid = 0;
                if (parse_i64(bid, &want))
                    for (const BackupIndexEntry& v : backup_index_versions(host, entry.fileid))
                        if (v.backupid == want) p.backupid = want;
                if (!p.backupid) {
                    *why = "Unknown version of " + name;
                    return false;
                }
            }
            found.push_back(p);
        }
        if (found.empty()) {
            *why = "Unknown component " + name;
            return false;
        }
        for (const Part& p : found) parts->emplace(p.path, p);
    }
    return true;
}

std::string default_name() {
    const time_t now = time(nullptr);
    struct tm tm {};
    char text[64] = "";
    if (localtime_r(&now, &tm)) strftime(text, sizeof text, "%d %b %Y %H:%M", &tm);
    return std::string("Restore of ") + text;
}

// The storage of the run of a part's chosen version (0: none).
int64_t run_storage(const Part& p) {
    return db_int("SELECT storage FROM backup_runs WHERE id = ?", {p.backupid}, 0);
}

// The parts by the storage a restore reads them from: the one that holds the chosen version
// whole, the run's own storage first, so that a version whose runs went to several storages
// (or whose blocks a copy or a migration moved) comes back whole. A part whose blocks no
// storage holds goes with the first storage's (its element fails there, saying so).
std::map<int64_t, std::vector<const Part*>> parts_by_storage(
    uint32_t host, const std::map<std::string, Part>& parts) {
    const RestoreBlocks blocks(host);
    std::map<int64_t, std::vector<const Part*>> out;
    std::vector<const Part*> nowhere;
    int64_t fallback = 0;
    for (const auto& [path, p] : parts) {
        const int64_t own = run_storage(p);
        if (!fallback) fallback = own;
        const RestoreVersion v = blocks.version(path, restore_run_task(p.backupid));
        const int64_t storage = v.on.empty() ? 0 : v.best_storage(own);
        (storage ? out[storage] : nowhere).push_back(&p);
    }
    if (!nowhere.empty()) {
        if (!out.empty()) fallback = out.begin()->first;
        auto& first = out[fallback];
        first.insert(first.begin(), nowhere.begin(), nowhere.end());
    }
    // A job of nothing is still one job (its task restores nothing).
    if (out.empty()) out[fallback];
    return out;
}

int rst_start(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    // The list stays in values until the arguments are freed at the end.
    yb_trans_args args{count, values, types};
    uint32_t group = 0, user = 0, host = 0;
    yb_list* list = count == 4 ? arg_list(count, values, types, 3) : nullptr;
    const bool shaped = list && arg_u4(count, values, types, 0, &group) &&
                        arg_u4(count, values, types, 1, &user) &&
                        arg_u4(count, values, types, 2, &host);
    int answered = 0;
    if (!restore_ids_check(t, cert, shaped, group, user, host,
                           "A group, a user, a host and a component list are needed", &answered))
        return answered;
    if (!schema()) return refuse(t, "State not readable");
    std::string redir;
    if (const char* r = yb_list_getlprop(list, "REDIR_PATH")) {
        redir = r;
        if (!sound_path(redir)) return refuse(t, "Invalid redirection path");
    }
    std::map<std::string, Part> parts;
    std::string why;
    if (!resolve(list, host, &parts, &why)) return refuse(t, why);
    const char* jobname = yb_list_getlprop(list, "JOBNAME");
    const std::string name = jobname && *jobname ? std::string(jobname) : default_name();
    // A restore task per storage that holds some of the chosen versions, as the group hands
    // each storage host its own.
    const std::map<int64_t, std::vector<const Part*>> by_storage = parts_by_storage(host, parts);
    DbTxn txn;
    bool ok = txn.ok();
    int64_t seq = 0;
    for (const auto& [storage, chosen] : by_storage) {
        const int64_t server =
            storage ? db_int("SELECT host FROM storages WHERE id = ?", {storage}, 0) : 0;
        ok = ok && db_exec("INSERT INTO tasks(grp, kind, type, initiator, server, ticket, "
                           "storage, redir) VALUES(?, 'restore', ?, ?, ?, ?, ?, ?)",
                           {static_cast<int64_t>(group), kRestoreTaskType,
                            static_cast<int64_t>(host), server, db_new_ticket(),
                            storage ? DbValue(storage) : DbValue(nullptr),
                            redir.empty() ? DbValue(nullptr) : DbValue(redir)});
        const int64_t task = ok ? db_last_id() : 0;
        const std::string job =
            by_storage.size() > 1 ? name + " (storage " + dec(storage) + ")" : name;
        ok = ok && standin_job_created(task, job) &&
             db_exec("INSERT INTO restore_started(task) VALUES(?)", {task});
        for (const Part* p : chosen)
            ok = ok && db_exec("INSERT INTO restore_parts(task, seq, path, type, backupid) "
                               "VALUES(?, ?, ?, ?, ?)",
                               {task, ++seq, p->path, static_cast<int64_t>(p->type),
                                p->backupid});
    }
    if (!ok || !txn.commit()) return refuse(t, "Can't store the restore job");
    YB_LOG(5, "Restore job of host %u: %lld components in %zu tasks", host,
           static_cast<long long>(seq), by_storage.size());
    return Answer().i4(TRANS_OK).s("Restore job created").send(t);
}

}  // namespace

void standin_register_restore_start(void) {
    schema();
    standin_add("DORV_RST_START", rst_start);
    standin_serve_also("serv_rstmaster");
}

bool restore_is_selection_task(int64_t task) {
    return schema() &&
           db_int("SELECT COUNT(*) FROM restore_started WHERE task = ?", {task}, 0) > 0;
}

bool restore_selection_elements(int64_t task, int64_t storage, const std::string& redir,
                                yb_list* list, yb_list* failed) {
    std::vector<DbRow> parts;
    if (!schema() ||
        !db_exec("SELECT p.path, p.backupid, t.initiator FROM restore_parts p JOIN tasks t ON "
                 "t.id = p.task WHERE p.task = ? ORDER BY p.seq",
                 {task}, &parts))
        return false;
    if (parts.empty()) return true;
    const RestoreBlocks blocks(db_as_int(parts[0][2]));
    for (const DbRow& part : parts) {
        // A run that found a component unchanged sent none of its blocks: its version is the
        // newest one that the host's backups stored up to that run.
        const RestoreVersion v =
            blocks.version(db_as_text(part[0]), restore_run_task(db_as_int(part[1])));
        if (!restore_list_add(v, storage, redir, list, failed)) return false;
    }
    return true;
}

bool restore_ids_check(PTRANS t, uint32_t cert, bool shaped, uint32_t group, uint32_t user,
                       uint32_t host, const char* shape_text, int* answered) {
    const char* email = standin_session_user(t, cert);
    if (!email) {
        *answered = refuse(t, "A user's login is needed");
        return false;
    }
    if (!shaped) {
        *answered = refuse(t, shape_text);
        return false;
    }
    if (user != standin_user_id(email) || db_host_setting(host, "USER") != email ||
        !group_is_member(group, host)) {
        *answered = refuse(t, "Unknown host");
        return false;
    }
    return true;
}

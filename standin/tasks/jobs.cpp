// The group daemon's restore jobs as the restore page sees them: the restore tasks of the
// logged-in user's hosts in the group of the connection header.
//
//   JOB_LIST v1 (i4 2) on "serv_transmaster": (0, l, s), one element per job in creation order
//     (JOBID, JOBNAME, STATUS, START_TIME).
//   JOB_GETINFO_MORE v1 (u4 job) on "serv_transmaster": (0, l, s), one element with the job's
//     name, status, times, error count, speed and progress; another's job: (5, "Unknown job").
//   DORV_RST_CANCEL v1 (u4 job) on "serv_rstmaster": a job not yet running becomes cancelled
//     and its task is withdrawn; a running or ended one is refused.
//
// Status: 1 queued, 2 handed to a taskwright, 3 running, 4 done, 5 failed, 6 cancelled. The
// progress figures come from the restore driver's recorded answer; `standin admin task set`
// overrides any of them for a scene.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_sess.h"

namespace {

constexpr int32_t kRestoreJobs = 2;

void job_schema() {
    db_exec("CREATE TABLE IF NOT EXISTS jobs(task INTEGER PRIMARY KEY, name TEXT, "
            "created INTEGER NOT NULL DEFAULT 0, status INTEGER, start_time INTEGER, "
            "end_time INTEGER, totalfile INTEGER, donefile INTEGER, totalvolume INTEGER, "
            "donevolume INTEGER, nberrors INTEGER)");
    // A task that ends gets its end time, whoever ends it (the task role's child or a drive).
    db_exec("CREATE TRIGGER IF NOT EXISTS job_ended AFTER UPDATE OF state ON tasks "
            "WHEN NEW.state IN ('done', 'failed') BEGIN "
            "INSERT OR IGNORE INTO jobs(task) VALUES(NEW.id); "
            "UPDATE jobs SET end_time = CAST(strftime('%s', 'now') AS INTEGER) "
            "WHERE task = NEW.id AND end_time IS NULL; END");
}

// What the page shows of one job.
struct Job {
    int64_t id = 0, status = 1, start = 0, end = 0;
    int64_t totalfile = 0, donefile = 0, totalvolume = 0, donevolume = 0, errors = 0;
    std::string name;
};

// The answer of the restore driver: files listed, files restored, bytes listed and restored,
// failed files (folders, CPNTTYPE 2, not counted).
void progress_from_answer(const std::string& vals, Job* job) {
    for (auto& element : standin_answer_elements(vals)) {
        // The job counts the files of the version, as the server does: the folders that hold
        // them travel in the same list but are no files of it.
        if (element["CPNTTYPE"] == "2") continue;
        int64_t size = 0;
        parse_i64(element["FILESIZE"].c_str(), &size);
        ++job->totalfile;
        job->totalvolume += size;
        if (element["RESULT"] == "1") {
            ++job->donefile;
            job->donevolume += size;
        } else {
            ++job->errors;
        }
    }
}

// Status of a task without a scene's override.
int64_t task_status(const std::string& state, int64_t started, int64_t handed) {
    if (state == "done") return 4;
    if (state == "failed") return 5;
    if (state == "cancelled") return 6;
    if (started) return 3;
    return handed ? 2 : 1;
}

// The restore jobs of the user's hosts in the group (one job when id is not 0).
std::vector<Job> user_jobs(const std::string& email, uint32_t group, int64_t id) {
    std::vector<DbRow> rows;
    db_exec(
        "SELECT t.id, j.name, t.state, t.started, "
        "(SELECT COUNT(*) FROM task_handed h WHERE h.task = t.id), j.created, j.status, "
        "j.start_time, j.end_time, j.totalfile, j.donefile, j.totalvolume, j.donevolume, "
        "j.nberrors FROM tasks t JOIN host_settings s ON s.host = t.initiator AND "
        "s.name = 'USER' LEFT JOIN jobs j ON j.task = t.id WHERE t.kind = 'restore' AND "
        "t.grp = ? AND s.value = ? AND (? = 0 OR t.id = ?) ORDER BY t.id",
        {static_cast<int64_t>(group), email, id, id}, &rows);
    std::vector<Job> jobs;
    for (const DbRow& r : rows) {
        Job job;
        job.id = db_as_int(r[0]);
        job.name = db_is_null(r[1]) ? "" : db_as_text(r[1]);
        job.status = task_status(db_as_text(r[2]), db_as_int(r[3]), db_as_int(r[4]));
        job.start = db_as_int(r[5]);
        job.end = db_as_int(r[8]);
        const std::string answer =
            db_text("SELECT vals FROM task_answers WHERE task = ? AND trans = 'DORV_RST_EXEC' "
                    "ORDER BY seq DESC LIMIT 1",
                    {job.id}, "");
        progress_from_answer(answer, &job);
        // A scene's values win.
        const std::pair<int, int64_t*> overrides[] = {
            {6, &job.status},     {7, &job.start},       {8, &job.end},
            {9, &job.totalfile},  {10, &job.donefile},   {11, &job.totalvolume},
            {12, &job.donevolume}, {13, &job.errors}};
        for (const auto& [column, field] : overrides)
            if (!db_is_null(r[column])) *field = db_as_int(r[column]);
        jobs.push_back(job);
    }
    return jobs;
}

// The session's user and the group of its header; false with the refusal sent.
bool caller(PTRANS t, uint32_t cert, std::string* email, uint32_t* group, int* answered) {
    const char* user = standin_session_user(t, cert);
    if (!user) {
        *answered = refuse(t, "A user's login is needed");
        return false;
    }
    *email = user;
    *group = t->psess && t->psess->pconn ? t->psess->pconn->groupid_r : 0;
    return true;
}

int job_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    int32_t kind = 0;
    const bool ok = count == 1 && arg_i4(count, values, types, 0, &kind) && kind == kRestoreJobs;
    std::string email;
    uint32_t group = 0;
    int answered = 0;
    if (!caller(t, cert, &email, &group, &answered)) return answered;
    if (!ok) return refuse(t, "JOB_LIST takes the job kind 2");
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const Job& job : user_jobs(email, group, 0)) {
        PELEM e = standin_new_elem(list.get());
        if (!e) return refuse(t, "Out of memory");
        yb_list_addprop(e, "JOBID", dec(job.id).c_str());
        yb_list_addprop(e, "JOBNAME", job.name.c_str());
        yb_list_addprop(e, "STATUS", dec(job.status).c_str());
        yb_list_addprop(e, "START_TIME", dec(job.start).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("Job list").send(t);
}

// The one job of the request's u4 argument, when it is the caller's; else the refusal sent.
bool requested_job(PTRANS t, int count, void** values, int* types, uint32_t cert, Job* job,
                   int* answered) {
    yb_trans_args args{count, values, types};
    uint32_t id = 0;
    const bool ok = count == 1 && arg_u4(count, values, types, 0, &id);
    std::string email;
    uint32_t group = 0;
    if (!caller(t, cert, &email, &group, answered)) return false;
    std::vector<Job> jobs = ok && id ? user_jobs(email, group, id) : std::vector<Job>();
    if (!ok) {
        *answered = refuse(t, "One job id is needed");
        return false;
    }
    if (jobs.empty()) {
        *answered = refuse(t, "Unknown job");
        return false;
    }
    *job = jobs.front();
    return true;
}

int job_getinfo_more(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    Job job;
    int answered = 0;
    if (!requested_job(t, count, values, types, cert, &job, &answered)) return answered;
    StandinList list(yb_list_newlist());
    PELEM e = list ? standin_new_elem(list.get()) : nullptr;
    if (!e) return refuse(t, "Out of memory");
    // Kilobytes restored per second of the job's run, in the units the windows show sizes in
    // ("Ko", whatever the language); nothing before it ends.
    const int64_t seconds = job.end > job.start ? job.end - job.start : 1;
    const int64_t speed = job.end ? job.donevolume / 1024 / seconds : 0;
    char speed_text[32];
    snprintf(speed_text, sizeof speed_text, "%lld Ko/s", static_cast<long long>(speed));
    const std::pair<const char*, std::string> props[] = {
        {"JOBNAME", job.name},
        {"STATUS", dec(job.status)},
        {"START_TIME", dec(job.start)},
        {"END_TIME", dec(job.end)},
        {"NBERRORS", dec(job.errors)},
        {"AVERAGESPEED", speed_text},
        {"TOTALFILE", dec(job.totalfile)},
        {"DONEFILE", dec(job.donefile)},
        {"TOTALVOLUME", dec(job.totalvolume)},
        {"DONEVOLUME", dec(job.donevolume)}};
    for (const auto& [name, value] : props) yb_list_addprop(e, name, value.c_str());
    return Answer().i4(TRANS_OK).list(list.get()).s("Job information").send(t);
}

int rst_cancel(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    Job job;
    int answered = 0;
    if (!requested_job(t, count, values, types, cert, &job, &answered)) return answered;
    if (job.status != 1 && job.status != 2) return refuse(t, "The job cannot be canceled");
    DbTxn txn;
    // Withdrawn: no longer open, so no host is given it any more.
    const bool done =
        txn.ok() &&
        db_exec("UPDATE tasks SET state = 'cancelled' WHERE id = ? AND state = 'open' AND "
                "started = 0",
                {job.id}) &&
        db_exec("INSERT OR IGNORE INTO jobs(task) VALUES(?)", {job.id}) &&
        db_exec("UPDATE jobs SET status = 6 WHERE task = ?", {job.id}) && txn.commit();
    if (!done) return refuse(t, "The job cannot be canceled");
    return Answer().i4(TRANS_OK).s("Restore job canceled").send(t);
}

int usage() {
    fputs("usage: standin admin --db FILE task set ID [STATUS=N] [START_TIME=N] [END_TIME=N]\n"
          "       [TOTALFILE=N] [DONEFILE=N] [TOTALVOLUME=N] [DONEVOLUME=N] [NBERRORS=N]\n",
          stderr);
    return 2;
}

// task set ID NAME=N...: the job's figures as a scene wants them shown.
int task_set(const std::vector<std::string>& a) {
    static const std::map<std::string, const char*> kColumns = {
        {"STATUS", "status"},         {"START_TIME", "start_time"}, {"END_TIME", "end_time"},
        {"TOTALFILE", "totalfile"},   {"DONEFILE", "donefile"},     {"TOTALVOLUME", "totalvolume"},
        {"DONEVOLUME", "donevolume"}, {"NBERRORS", "nberrors"}};
    int64_t id = 0;
    if (a.size() < 4 || !parse_i64(a[2].c_str(), &id) || id <= 0) return usage();
    if (db_int("SELECT COUNT(*) FROM tasks WHERE id = ?", {id}, 0) == 0) {
        fprintf(stderr, "standin admin: no task %s\n", a[2].c_str());
        return 1;
    }
    std::vector<std::pair<const char*, int64_t>> set;
    for (size_t i = 3; i < a.size(); ++i) {
        const size_t eq = a[i].find('=');
        int64_t n = 0;
        const auto it = eq == std::string::npos ? kColumns.end() : kColumns.find(a[i].substr(0, eq));
        if (it == kColumns.end() || !parse_i64(a[i].c_str() + eq + 1, &n)) return usage();
        set.emplace_back(it->second, n);
    }
    DbTxn txn;
    if (!txn.ok() || !db_exec("INSERT OR IGNORE INTO jobs(task) VALUES(?)", {id})) return 1;
    for (const auto& [column, value] : set) {
        // The column comes from the fixed table above.
        const std::string sql = std::string("UPDATE jobs SET ") + column + " = ? WHERE task = ?";
        if (!db_exec(sql.c_str(), {value, id})) return 1;
    }
    return txn.commit() ? 0 : 1;
}

}  // namespace

void standin_register_job_transactions(void) {
    job_schema();
    standin_add("JOB_LIST", job_list);
    standin_add("JOB_GETINFO_MORE", job_getinfo_more);
    standin_add("DORV_RST_CANCEL", rst_cancel);
    standin_serve_also("serv_rstmaster");
}

bool standin_job_created(int64_t task, const std::string& name) {
    job_schema();
    return db_exec("INSERT OR REPLACE INTO jobs(task, name, created) VALUES(?, ?, ?)",
                   {task, name, static_cast<int64_t>(time(nullptr))});
}

// A text value of a recorded row ends at an unescaped tab; its elements are separated by ';',
// their properties by ','.
std::vector<std::map<std::string, std::string>> standin_answer_elements(const std::string& vals) {
    std::vector<std::map<std::string, std::string>> groups(1);
    if (vals.rfind("i4:0\tl:", 0) != 0) return {};
    std::string field;
    auto end_field = [&]() {
        const size_t eq = field.find('=');
        if (eq != std::string::npos) groups.back()[field.substr(0, eq)] = field.substr(eq + 1);
        field.clear();
    };
    bool escaped = false;
    for (size_t i = 7; i < vals.size(); ++i) {
        const char c = vals[i];
        if (escaped) {
            field += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '\t') {
            break;
        } else if (c == ',') {
            end_field();
        } else if (c == ';') {
            end_field();
            groups.emplace_back();
        } else {
            field += c;
        }
    }
    end_field();
    // The first group holds the list's own properties.
    groups.erase(groups.begin());
    return groups;
}

bool standin_admin_jobs(const std::vector<std::string>& a, int* status) {
    if (a.size() < 2 || a[0] != "task" || a[1] != "set") return false;
    job_schema();
    *status = task_set(a);
    return true;
}

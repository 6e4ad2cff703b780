// The state database. One connection per process, used under a process-wide lock. The writers
// of every process of the scene queue on one lock beside the database (a process-shared
// mutex in the file DB-writer), which wakes the next as soon as it is released: SQLite's own
// busy handler sleeps in growing steps, which with a dozen drivers writing at once cost more
// than the writes. SQLite's busy timeout stays as the fallback for a writer that comes
// without the lock (another program opening the file).
#include "db.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "yb_log.h"
#include "yb_netio.h"

namespace {

sqlite3* g_db = nullptr;
std::recursive_mutex g_mutex;

// How long a writer waits for the lock of the other processes' writers before it goes on
// without it (SQLite's busy timeout then bounds its wait as before).
constexpr int kWriterWaitMs = 10000;

// The writers' lock shared by the processes of the scene: a robust mutex, so that a process
// that dies holding it hands it on (EOWNERDEAD) instead of stopping every writer.
struct WriterLock {
    uint32_t magic;
    pthread_mutex_t mutex;
};
constexpr uint32_t kWriterMagic = 0x6b77726cu;
WriterLock* g_writer = nullptr;
// The depth of this process's write transactions (under g_mutex), and whether the outermost
// holds the writers' lock.
int g_txn_depth = 0;
bool g_writer_held = false;
// While the outermost transaction begins: its BEGIN IMMEDIATE is no write of its own.
bool g_txn_opening = false;

// Maps (creating when missing, mode 0600) the writers' lock of the database path; null when it
// can't be, and then the writers rely on SQLite's busy timeout alone.
WriterLock* writer_lock_open(const std::string& path) {
    const std::string name = path + "-writer";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    WriterLock* w = nullptr;
    // The first process to come makes the mutex, under the file's lock so that no other maps a
    // half-made one.
    if (flock(fd, LOCK_EX) == 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 &&
            (st.st_size >= static_cast<off_t>(sizeof(WriterLock)) ||
             ftruncate(fd, sizeof(WriterLock)) == 0)) {
            void* m = mmap(nullptr, sizeof(WriterLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) w = static_cast<WriterLock*>(m);
        }
        if (w && w->magic != kWriterMagic) {
            pthread_mutexattr_t a;
            pthread_mutexattr_init(&a);
            pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
            if (pthread_mutex_init(&w->mutex, &a) == 0) {
                w->magic = kWriterMagic;
            } else {
                munmap(w, sizeof(WriterLock));
                w = nullptr;
            }
            pthread_mutexattr_destroy(&a);
        }
        flock(fd, LOCK_UN);
    }
    close(fd);
    return w;
}

// Takes the writers' lock, waiting at most kWriterWaitMs: true when held.
bool writer_lock_take() {
    if (!g_writer) return false;
    timespec until {};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += kWriterWaitMs / 1000;
    const int rc = pthread_mutex_clocklock(&g_writer->mutex, CLOCK_MONOTONIC, &until);

    if (rc == EOWNERDEAD) {
        // Its holder died: SQLite rolled its transaction back, the lock is sound again.
        pthread_mutex_consistent(&g_writer->mutex);
        return true;
    }
    if (rc != 0) YB_LOG(2, "The database's writers' lock was not free within %d ms", kWriterWaitMs);
    return rc == 0;
}

void writer_lock_give() {
    if (g_writer) pthread_mutex_unlock(&g_writer->mutex);
}

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS users(email TEXT PRIMARY KEY, salt TEXT NOT NULL,
    passhash TEXT NOT NULL, id INTEGER UNIQUE, login TEXT);
CREATE TABLE IF NOT EXISTS hosts(id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS host_settings(host INTEGER NOT NULL, name TEXT NOT NULL,
    value TEXT NOT NULL, PRIMARY KEY(host, name));
CREATE TABLE IF NOT EXISTS groups(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS members(grp INTEGER NOT NULL, host INTEGER NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(grp, host));
CREATE TABLE IF NOT EXISTS storages(id INTEGER PRIMARY KEY, grp INTEGER NOT NULL,
    host INTEGER NOT NULL, path TEXT NOT NULL DEFAULT '', totalspace INTEGER NOT NULL DEFAULT 0,
    usedspace INTEGER NOT NULL DEFAULT 0, available INTEGER NOT NULL DEFAULT 1,
    full INTEGER NOT NULL DEFAULT 0, fs_full INTEGER NOT NULL DEFAULT 0,
    status INTEGER NOT NULL DEFAULT 2);
CREATE TABLE IF NOT EXISTS tasks(id INTEGER PRIMARY KEY, grp INTEGER NOT NULL,
    kind TEXT NOT NULL, type INTEGER NOT NULL, initiator INTEGER NOT NULL,
    server INTEGER NOT NULL DEFAULT 0, relay INTEGER NOT NULL DEFAULT 0,
    ticket INTEGER NOT NULL, folder TEXT, storage INTEGER, dst INTEGER, redir TEXT,
    service TEXT, state TEXT NOT NULL DEFAULT 'open', started INTEGER NOT NULL DEFAULT 0,
    reason TEXT, relay_task INTEGER);
CREATE TABLE IF NOT EXISTS task_answers(task INTEGER NOT NULL, seq INTEGER NOT NULL,
    trans TEXT NOT NULL, vals TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS task_ends(task INTEGER PRIMARY KEY, at INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS task_ended AFTER UPDATE OF state ON tasks
    WHEN OLD.state = 'open' AND NEW.state <> 'open'
    BEGIN INSERT OR REPLACE INTO task_ends(task, at) VALUES(NEW.id, strftime('%s', 'now')); END;
CREATE TABLE IF NOT EXISTS task_registrations(task INTEGER NOT NULL, host INTEGER NOT NULL,
    PRIMARY KEY(task, host));
CREATE TABLE IF NOT EXISTS task_held(task INTEGER PRIMARY KEY, since INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS task_handed(task INTEGER NOT NULL, host INTEGER NOT NULL,
    state TEXT NOT NULL, since INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(task, host));
CREATE TABLE IF NOT EXISTS peers(host INTEGER NOT NULL, grp INTEGER NOT NULL,
    profile INTEGER NOT NULL, lp1 INTEGER NOT NULL, np INTEGER NOT NULL,
    PRIMARY KEY(host, grp));
CREATE TABLE IF NOT EXISTS task_slot_waits(task INTEGER NOT NULL, host INTEGER NOT NULL,
    since INTEGER NOT NULL, PRIMARY KEY(task, host));
CREATE TABLE IF NOT EXISTS pair_ends(task INTEGER NOT NULL, end_name TEXT NOT NULL,
    host INTEGER NOT NULL, ipaddr TEXT NOT NULL, local_port INTEGER NOT NULL,
    obs_ip TEXT NOT NULL, obs_port INTEGER NOT NULL, emergency INTEGER NOT NULL,
    since INTEGER NOT NULL, left_ms INTEGER NOT NULL DEFAULT 0, how TEXT,
    granted INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(task, end_name));
CREATE TABLE IF NOT EXISTS failures(id INTEGER PRIMARY KEY, trans TEXT NOT NULL,
    code INTEGER NOT NULL, reason INTEGER, host INTEGER, count INTEGER NOT NULL,
    after INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS requests(seq INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
    host INTEGER NOT NULL, args TEXT NOT NULL, service TEXT NOT NULL DEFAULT '',
    user TEXT NOT NULL DEFAULT '-');
CREATE TABLE IF NOT EXISTS replies(id INTEGER PRIMARY KEY, trans TEXT NOT NULL,
    vals TEXT NOT NULL, user TEXT, count INTEGER NOT NULL, after INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS delays(id INTEGER PRIMARY KEY, trans TEXT NOT NULL,
    ms INTEGER NOT NULL, count INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS endpoints(role TEXT PRIMARY KEY, hostid INTEGER NOT NULL,
    port INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS role_security(role TEXT PRIMARY KEY, folder TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS blocks(storage INTEGER NOT NULL, snid INTEGER NOT NULL,
    task INTEGER NOT NULL, cpntname TEXT NOT NULL, flag INTEGER NOT NULL,
    cpnttype INTEGER NOT NULL, mode_time INTEGER NOT NULL, checksum TEXT, size INTEGER,
    stored INTEGER NOT NULL DEFAULT 1, PRIMARY KEY(storage, snid));
)";

// The indexes of what the drivers ask at every block and every component, so that a task's
// time per block does not grow with the versions stored before it: a task's answers by task
// (each answer takes the next number), the blocks of a component on a storage, newest first
// (whether it is unchanged, the retention), and the blocks a run stored of a component (the
// restore of one version, a host's blocks through its tasks); and the records not stored yet
// alone (a round's until its answers, those whose answer was lost), which the end of each task
// looks for on its storage.
const char* const kIndexes = R"(
CREATE INDEX IF NOT EXISTS task_answers_task ON task_answers(task, seq);
CREATE INDEX IF NOT EXISTS blocks_component ON blocks(storage, cpntname, flag, snid);
CREATE INDEX IF NOT EXISTS blocks_task ON blocks(task, cpntname);
CREATE INDEX IF NOT EXISTS blocks_unstored ON blocks(storage, snid) WHERE stored = 0;
)";

bool bind_all(sqlite3_stmt* st, std::initializer_list<DbValue> args) {
    int i = 1;
    for (const DbValue& v : args) {
        int rc;
        if (auto p = std::get_if<int64_t>(&v))
            rc = sqlite3_bind_int64(st, i, *p);
        else if (auto s = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(st, i);
        if (rc != SQLITE_OK) return false;
        ++i;
    }
    return true;
}

void escape_into(std::string* out, const char* s) {
    for (; s && *s; ++s) {
        if (*s == ',' || *s == ';' || *s == '\\' || *s == '\t') *out += '\\';
        *out += *s;
    }
}

// Properties in the order of their chain, which is the order the sender added them for a
// list received from the wire (the reader adds each in front of those before it).
void props_into(std::string* out, const yb_prop* p) {
    for (bool first = true; p; p = p->pnext, first = false) {
        if (!first) *out += ',';
        escape_into(out, p->propnom);
        *out += '=';
        escape_into(out, p->propval);
    }
}

// Pairings and task states changed by this process: noted row by row while a statement runs
// (pending), made visible once the change is committed, so that a thread that sees the count
// move reads the committed rows.
bool g_pairing_pending = false;
std::atomic<uint64_t> g_pairing_changes{0};

void note_row_change(void*, int, const char*, const char* table, sqlite3_int64) {
    if (std::strcmp(table, "pair_ends") == 0 || std::strcmp(table, "tasks") == 0)
        g_pairing_pending = true;
}

void publish_pairing_changes() {
    if (g_pairing_pending && sqlite3_get_autocommit(g_db)) {
        g_pairing_pending = false;
        g_pairing_changes.fetch_add(1, std::memory_order_release);
    }
}

}  // namespace

uint64_t db_pairing_changes(void) {
    return g_pairing_changes.load(std::memory_order_acquire);
}

bool standin_db_open(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_db) return true;
    // Created here with mode 0600 so that SQLite keeps that mode for the file and its journal.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    close(fd);
    if (sqlite3_open_v2(path.c_str(), &g_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(g_db, 10000);
    sqlite3_update_hook(g_db, note_row_change, nullptr);
    g_writer = writer_lock_open(path);
    char* err = nullptr;
    // In WAL, synchronous=NORMAL keeps every commit across a crash of the process (the WAL is
    // synced at each checkpoint, not at each commit), as a server's database would be run.
    // The checkpoints (the WAL copied into the database and both synced) are the group role's
    // watch's, once a second, outside the writers' lock (db_checkpoint): made by the writer
    // whose commit crossed SQLite's threshold, as by default, each would hold every other
    // writer of the scene for the length of two syncs. The threshold stays, ten times the
    // default, for a scene without that watch.
    if (sqlite3_exec(g_db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                     "PRAGMA wal_autocheckpoint=10000;",
                     nullptr, nullptr, &err) != SQLITE_OK ||
        sqlite3_exec(g_db, kSchema, nullptr, nullptr, &err) != SQLITE_OK ||
        sqlite3_exec(g_db, kIndexes, nullptr, nullptr, &err) != SQLITE_OK) {
        YB_LOG(1, "Can't prepare the database %s: %s", path.c_str(), err ? err : "?");
        sqlite3_free(err);
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    return true;
}

void db_checkpoint(void) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Passive: it copies what no reader still needs and waits for no writer.
    if (g_db) sqlite3_wal_checkpoint_v2(g_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

std::unique_lock<std::recursive_mutex> db_lock(void) {
    return std::unique_lock<std::recursive_mutex>(g_mutex);
}

namespace {
// CREATE TABLE, INDEX or TRIGGER (the schema's statements, all IF NOT EXISTS).
bool is_schema_statement(const char* sql) {
    while (*sql == ' ' || *sql == '\n' || *sql == '\t') ++sql;
    return strncasecmp(sql, "CREATE ", 7) == 0;
}

// Prepared statements kept by their text for the process's life (under g_mutex): a driver runs
// the same few statements at every block and every component, and preparing one costs more
// than running it. Past kStatementsKept texts, a new one is prepared for its one use.
constexpr size_t kStatementsKept = 512;
std::unordered_map<std::string, sqlite3_stmt*> g_statements;

// The statement of sql, ready to bind; *kept: it stays in the cache (reset after use), else
// the caller finalizes it. Null when it cannot be prepared.
sqlite3_stmt* statement(const char* sql, bool* kept) {
    const auto it = g_statements.find(sql);
    *kept = it != g_statements.end();
    if (*kept) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(g_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        YB_LOG(1, "Bad statement (%s): %s", sqlite3_errmsg(g_db), sql);
        sqlite3_finalize(st);
        return nullptr;
    }
    if (g_statements.size() < kStatementsKept) {
        g_statements.emplace(sql, st);
        *kept = true;
    }
    return st;
}
}  // namespace

bool db_exec(const char* sql, std::initializer_list<DbValue> args, std::vector<DbRow>* out) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_db) return false;
    bool kept = false;
    sqlite3_stmt* st = statement(sql, &kept);
    if (!st) return false;
    bool ok = bind_all(st, args);
    // A write outside a transaction is its own transaction: it queues with the other writers.
    // A schema statement does not: every process runs its tables' CREATE ... IF NOT EXISTS as
    // it starts (an admin command included), and once they exist those write nothing and take
    // no lock of SQLite's; held behind a writer that is slow or paused, each would wait the
    // writers' whole bound. The first one to make a table waits on SQLite's own lock.
    const bool own_write = g_txn_depth == 0 && !g_txn_opening && !sqlite3_stmt_readonly(st) &&
                           !is_schema_statement(sql) && sqlite3_get_autocommit(g_db) &&
                           writer_lock_take();
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!out) continue;
        DbRow row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_NULL:
                    row.emplace_back(nullptr);
                    break;
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(st, c)));
                    break;
                default: {
                    const unsigned char* t = sqlite3_column_text(st, c);
                    row.emplace_back(std::string(t ? reinterpret_cast<const char*>(t) : ""));
                }
            }
        }
        out->push_back(std::move(row));
    }
    if (ok && rc != SQLITE_DONE) {
        YB_LOG(1, "Statement failed (%s): %s", sqlite3_errmsg(g_db), sql);
        ok = false;
    }
    if (kept) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    } else {
        sqlite3_finalize(st);
    }
    if (own_write) writer_lock_give();
    publish_pairing_changes();
    return ok;
}

int64_t db_int(const char* sql, std::initializer_list<DbValue> args, int64_t fallback) {
    std::vector<DbRow> rows;
    if (!db_exec(sql, args, &rows) || rows.empty() || rows[0].empty() || db_is_null(rows[0][0]))
        return fallback;
    return db_as_int(rows[0][0], fallback);
}

std::string db_text(const char* sql, std::initializer_list<DbValue> args,
                    const std::string& fallback) {
    std::vector<DbRow> rows;
    if (!db_exec(sql, args, &rows) || rows.empty() || rows[0].empty() || db_is_null(rows[0][0]))
        return fallback;
    return db_as_text(rows[0][0]);
}

void db_print_rows(const char* tag, const std::vector<DbRow>& rows) {
    for (const DbRow& r : rows) {
        std::string line = tag;
        for (const DbValue& v : r) line += '\t' + db_as_text(v);
        printf("%s\n", line.c_str());
    }
}

void db_print_query(const char* tag, const char* sql, std::initializer_list<DbValue> args) {
    std::vector<DbRow> rows;
    db_exec(sql, args, &rows);
    db_print_rows(tag, rows);
}

int64_t db_last_id(void) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_db ? sqlite3_last_insert_rowid(g_db) : 0;
}

// The outermost transaction of the process holds the writers' lock and SQLite's write lock
// from its start; one made inside it is a savepoint of it, so that a function that keeps its
// own writes together may run within a larger transaction of its caller.
DbTxn::DbTxn() : lock_(g_mutex) {
    if (!g_db) return;
    if (g_txn_depth == 0) {
        g_writer_held = writer_lock_take();
        g_txn_opening = true;
        ok_ = db_exec("BEGIN IMMEDIATE");
        g_txn_opening = false;
        if (!ok_ && g_writer_held) {
            writer_lock_give();
            g_writer_held = false;
        }
    } else {
        ok_ = db_exec("SAVEPOINT nested");
    }
    if (ok_) depth_ = ++g_txn_depth;
}

DbTxn::~DbTxn() {
    if (ok_ && !done_) end(false);
}

bool DbTxn::commit() {
    if (!ok_ || done_) return false;
    return end(true);
}

bool DbTxn::end(bool commit) {
    done_ = true;
    bool ok;
    if (depth_ == 1) {
        ok = db_exec(commit ? "COMMIT" : "ROLLBACK");
        // A COMMIT that failed leaves the transaction open: it is rolled back.
        if (!ok && commit) db_exec("ROLLBACK");
    } else if (commit) {
        ok = db_exec("RELEASE nested");
    } else {
        ok = db_exec("ROLLBACK TO nested") && db_exec("RELEASE nested");
    }
    --g_txn_depth;
    if (depth_ == 1 && g_writer_held) {
        writer_lock_give();
        g_writer_held = false;
    }
    return ok;
}

std::string db_host_setting(uint32_t host, const std::string& name) {
    return db_text("SELECT value FROM host_settings WHERE host = ? AND name = ?",
                   {static_cast<int64_t>(host), name}, "");
}

std::string db_format_values(int count, void** values, const int* types) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) out += '\t';
        const void* v = values[i];
        if (!v) {
            out += "?:";
            continue;
        }
        switch (types[i]) {
            case YB_UINT4:
                out += "u4:" + std::to_string(*static_cast<const uint32_t*>(v));
                break;
            case YB_INT4:
                out += "i4:" + std::to_string(*static_cast<const int32_t*>(v));
                break;
            case YB_UINT2:
                out += "u2:" + std::to_string(*static_cast<const uint16_t*>(v));
                break;
            case YB_INT2:
                out += "i2:" + std::to_string(*static_cast<const int16_t*>(v));
                break;
            case YB_UINT1:
                out += "u1:" + std::to_string(*static_cast<const uint8_t*>(v));
                break;
            case YB_INT1:
                out += "i1:" + std::to_string(*static_cast<const int8_t*>(v));
                break;
            case YB_PCHAR:
                out += "s:";
                escape_into(&out, static_cast<const char*>(v));
                break;
            case YB_LIST: {
                const yb_list* l = static_cast<const yb_list*>(v);
                out += "l:";
                props_into(&out, l->pprop);
                for (const yb_elem* e = l->phead; e; e = e->pnext) {
                    out += ';';
                    props_into(&out, e->pprop);
                }
                break;
            }
            case YB_ELEM:
                out += "e:";
                props_into(&out, static_cast<const yb_elem*>(v)->pprop);
                break;
            default:
                out += "t" + std::to_string(types[i]) + ":";
        }
    }
    return out;
}

void db_record_request(const char* name, uint32_t cert_host, int count, void** values,
                       const int* types, const char* service, const char* user) {
    if (!db_exec("INSERT INTO requests(name, host, args, service, user) VALUES(?, ?, ?, ?, ?)",
                 {std::string(name), static_cast<int64_t>(cert_host),
                  db_format_values(count, values, types), std::string(service ? service : ""),
                  std::string(user && *user ? user : "-")}))
        YB_LOG(1, "Can't record the request %s", name);
}

bool db_take_failure(const char* name, uint32_t host, int32_t* code, int32_t* reason,
                     bool* has_reason) {
    // Most requests meet no failure: look before taking the write lock.
    if (db_int("SELECT COUNT(*) FROM failures WHERE trans = ? AND count > 0", {std::string(name)},
               0) == 0)
        return false;
    DbTxn txn;
    if (!txn.ok()) return false;
    std::vector<DbRow> rows;
    if (!db_exec("SELECT id, code, reason, after FROM failures WHERE trans = ? AND count > 0 AND "
                 "(host IS NULL OR host = ?) ORDER BY id LIMIT 1",
                 {std::string(name), static_cast<int64_t>(host)}, &rows) ||
        rows.empty())
        return false;
    // AFTER=n lets n matching requests through to the normal answer first.
    if (db_as_int(rows[0][3]) > 0) {
        db_exec("UPDATE failures SET after = after - 1 WHERE id = ?", {rows[0][0]});
        txn.commit();
        return false;
    }
    db_exec("UPDATE failures SET count = count - 1 WHERE id = ?", {rows[0][0]});
    if (!txn.commit()) return false;
    *code = static_cast<int32_t>(db_as_int(rows[0][1]));
    *has_reason = !db_is_null(rows[0][2]);
    *reason = static_cast<int32_t>(db_as_int(rows[0][2]));
    return true;
}

void db_note_endpoint(const char* role, uint32_t hostid, int port) {
    db_exec("INSERT OR REPLACE INTO endpoints(role, hostid, port) VALUES(?, ?, ?)",
            {std::string(role), static_cast<int64_t>(hostid), static_cast<int64_t>(port)});
}

bool db_endpoint(const char* role, uint32_t* hostid, int* port) {
    std::vector<DbRow> rows;
    if (!db_exec("SELECT hostid, port FROM endpoints WHERE role = ?", {std::string(role)}, &rows) ||
        rows.empty())
        return false;
    *hostid = static_cast<uint32_t>(db_as_int(rows[0][0]));
    *port = static_cast<int>(db_as_int(rows[0][1]));
    return true;
}

void db_note_security(const char* role, const std::string& folder) {
    db_exec("INSERT OR REPLACE INTO role_security(role, folder) VALUES(?, ?)",
            {std::string(role), folder});
}

bool db_role_security(const char* role, std::string* folder) {
    std::vector<DbRow> rows;
    if (!db_exec("SELECT folder FROM role_security WHERE role = ?", {std::string(role)}, &rows) ||
        rows.empty())
        return false;
    *folder = db_as_text(rows[0][0]);
    return true;
}

int64_t db_new_ticket(void) {
    uint32_t r = 0;
    while (r == 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) return 1;
        r &= 0x7fffffffu;
    }
    return r;
}

bool db_take_reply(const char* name, const char* user, std::string* vals) {
    // Most requests meet no scripted answer: look before taking the write lock.
    if (db_int("SELECT COUNT(*) FROM replies WHERE trans = ? AND count > 0", {std::string(name)},
               0) == 0)
        return false;
    DbTxn txn;
    if (!txn.ok()) return false;
    std::vector<DbRow> rows;
    if (!db_exec("SELECT id, vals, after FROM replies WHERE trans = ? AND count > 0 AND "
                 "(user IS NULL OR user = ?) ORDER BY id LIMIT 1",
                 {std::string(name), std::string(user ? user : "")}, &rows) ||
        rows.empty())
        return false;
    // AFTER=n lets n matching requests through to the normal answer first.
    if (db_as_int(rows[0][2]) > 0) {
        db_exec("UPDATE replies SET after = after - 1 WHERE id = ?", {rows[0][0]});
        txn.commit();
        return false;
    }
    db_exec("UPDATE replies SET count = count - 1 WHERE id = ?", {rows[0][0]});
    if (!txn.commit()) return false;
    *vals = db_as_text(rows[0][1]);
    return true;
}

int db_take_delay(const char* name) {
    if (db_int("SELECT COUNT(*) FROM delays WHERE trans = ? AND count > 0", {std::string(name)},
               0) == 0)
        return 0;
    DbTxn txn;
    if (!txn.ok()) return 0;
    std::vector<DbRow> rows;
    if (!db_exec("SELECT id, ms FROM delays WHERE trans = ? AND count > 0 ORDER BY id LIMIT 1",
                 {std::string(name)}, &rows) ||
        rows.empty())
        return 0;
    db_exec("UPDATE delays SET count = count - 1 WHERE id = ?", {rows[0][0]});
    if (!txn.commit()) return 0;
    return static_cast<int>(db_as_int(rows[0][1]));
}

bool db_record_answer(int64_t task, const std::string& name, const std::string& vals) {
    // The next number in the statement itself, from the index's last entry of the task.
    return db_exec("INSERT INTO task_answers(task, seq, trans, vals) SELECT ?1, "
                   "COALESCE(MAX(seq), 0) + 1, ?2, ?3 FROM task_answers WHERE task = ?1",
                   {task, name, vals});
}

int64_t db_prune_answers(int64_t keep_seconds) {
    constexpr int64_t kRequestsKept = 200000;
    DbTxn txn;
    if (!txn.ok() ||
        !db_exec("WITH old(task) AS (SELECT task FROM task_ends WHERE at < "
                 "CAST(strftime('%s', 'now') AS INTEGER) - ?) DELETE FROM task_answers WHERE "
                 "task IN old AND rowid NOT IN (SELECT MAX(rowid) FROM task_answers WHERE task "
                 "IN old GROUP BY task, trans)",
                 {keep_seconds}))
        return 0;
    const int64_t dropped = sqlite3_changes(g_db);
    // The requests log keeps its newest rows: the hosts' polls alone add one a second each.
    db_exec("DELETE FROM requests WHERE seq <= (SELECT MAX(seq) FROM requests) - ?",
            {kRequestsKept});
    // Those tasks are done with: their end need not be looked at again.
    db_exec("DELETE FROM task_ends WHERE at < CAST(strftime('%s', 'now') AS INTEGER) - ?",
            {keep_seconds});
    return txn.commit() ? dropped : 0;
}

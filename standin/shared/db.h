// The stand-in's state database: one SQLite file shared by the roles of a scene (a process
// each) and by `standin admin`. Every statement takes its values as bound parameters.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "yb_list.h"
#include "yb_trans.h"

// A bound value or a column: null, integer or text.
using DbValue = std::variant<std::nullptr_t, int64_t, std::string>;
using DbRow = std::vector<DbValue>;

// Opens (creating when missing, mode 0600, WAL) the database and its tables. false on failure.
bool standin_db_open(const std::string& path);

// Runs one statement with its values bound in order; the rows go to out when given.
bool db_exec(const char* sql, std::initializer_list<DbValue> args = {},
             std::vector<DbRow>* out = nullptr);
// The first column of the first row, or fallback.
int64_t db_int(const char* sql, std::initializer_list<DbValue> args, int64_t fallback);
std::string db_text(const char* sql, std::initializer_list<DbValue> args,
                    const std::string& fallback);
int64_t db_last_id(void);
// Prints each row on its own line: tag, then every column as text, each after a tab (the lines
// of `standin admin ... show`).
void db_print_rows(const char* tag, const std::vector<DbRow>& rows);
// Runs a query and prints its rows as db_print_rows does.
void db_print_query(const char* tag, const char* sql, std::initializer_list<DbValue> args);

// Serialises the database users of this process; a Txn also holds a write transaction
// across processes (BEGIN IMMEDIATE ... COMMIT, rolled back unless committed). A Txn made
// while another is open in this process is a savepoint of it: its commit keeps its writes for
// the outer one's commit, its end without commit undoes its own writes only.
std::unique_lock<std::recursive_mutex> db_lock(void);
class DbTxn {
public:
    DbTxn();
    ~DbTxn();
    DbTxn(const DbTxn&) = delete;
    DbTxn& operator=(const DbTxn&) = delete;
    bool ok() const { return ok_; }
    bool commit();

private:
    bool end(bool commit);
    std::unique_lock<std::recursive_mutex> lock_;
    bool ok_ = false;
    bool done_ = false;
    int depth_ = 0;
};

// Copies the WAL's committed pages into the database (a passive checkpoint: it waits for no
// writer and holds none up); the group role's watch runs it once a second.
void db_checkpoint(void);
// A count that moves once a change this process made to a pairing's ends (table pair_ends)
// or to a task's record is committed; another process's changes do not move it.
uint64_t db_pairing_changes(void);
// Records vals (db_format_values) as the task's next answer, of the transaction name.
bool db_record_answer(int64_t task, const std::string& name, const std::string& vals);

// Drops the answers of the tasks that ended more than keep_seconds ago, but the last answer of
// each transaction of each (what a task's outcome and a restore job's counts are read from),
// so that the database does not grow with every block of every task; the requests log keeps
// its newest 200,000 rows. The number of answers dropped.
int64_t db_prune_answers(int64_t keep_seconds);

inline int64_t db_as_int(const DbValue& v, int64_t fallback = 0) {
    if (auto p = std::get_if<int64_t>(&v)) return *p;
    if (auto s = std::get_if<std::string>(&v)) {
        try {
            return std::stoll(*s);
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}
inline std::string db_as_text(const DbValue& v) {
    if (auto p = std::get_if<int64_t>(&v)) return std::to_string(*p);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    return "";
}
inline bool db_is_null(const DbValue& v) {
    return std::holds_alternative<std::nullptr_t>(v);
}

// A host setting (hosts table column or free setting), empty when unset.
std::string db_host_setting(uint32_t host, const std::string& name);

// The text form of typed values used in the request log and in task answers: u4:7, i4:-5,
// i2:264, s:text, l:NAME=VALUE,...;NAME=VALUE,... (list-level properties, then one group per
// element); ",;\" and tab inside names and values are escaped by "\".
std::string db_format_values(int count, void** values, const int* types);

// Records a request in the requests table (sequence, name, certificate host id, arguments,
// the session's service, the user of a session without a certificate; never a password).
void db_record_request(const char* name, uint32_t cert_host, int count, void** values,
                       const int* types, const char* service = nullptr, const char* user = nullptr);

// A scripted answer (`standin admin reply`) for this transaction and user, consumed by one
// use: true with its values, one "TYPE:VALUE" a line, or "none".
bool db_take_reply(const char* name, const char* user, std::string* vals);
// A scripted hold (`standin admin delay`) for this transaction, consumed by one use: its
// milliseconds, 0 when none.
int db_take_delay(const char* name);

// An injected failure for this transaction and host, consumed by one use (after the AFTER=n
// requests it lets through): true with code, reason (has_reason) set.
bool db_take_failure(const char* name, uint32_t host, int32_t* code, int32_t* reason,
                     bool* has_reason);

// Notes a role's endpoint (role name, host id, port) once it listens.
void db_note_endpoint(const char* role, uint32_t hostid, int port);
// The endpoint of a role: false when none is noted.
bool db_endpoint(const char* role, uint32_t* hostid, int* port);
// The security folder a role process was started with (its CA list and DH parameters are the
// scene's); false when the role never started.
void db_note_security(const char* role, const std::string& folder);
bool db_role_security(const char* role, std::string* folder);

// A random positive 31-bit ticket.
int64_t db_new_ticket(void);

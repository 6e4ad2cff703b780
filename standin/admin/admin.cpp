// standin admin --db FILE COMMAND ...: the scene's state, edited from the command line.
//   user add EMAIL [ID=N] [LOGIN=PSEUDO]    (password on the first line of standard input;
//                                            prints the user id)
//   user set EMAIL|ID NAME=VALUE...         (ID, LOGIN, PSEUDO, FIRSTNAME, LASTNAME,
//                                            PHOTO=@FILE, DEFAULT_GROUP=G, PRIVACY=1|2)
//   group users, filetype, album ...        (see albums.cpp)
//   device type|manufacturer|model add ..., device add|show|sync ...   (see devices.cpp)
//   host add|set ID NAME=VALUE...           (USER, STATE, NP, LP1, LP2, CYCLE, PUBLIC_IP,
//                                            PUBLIC_PORT, PRIVATE_PORT, NATTEST_TYPE,
//                                            NATTEST_PORT, NATTEST_SCRIPT, NATTEST_PARTNER_IP,
//                                            HAND_ALL, HOSTNAME,
//                                            IPADDRESS, OSID, DECLARETIME, ENCRYPTREF,
//                                            ENCRYPTKEY)
//   host install ID APPDIR [--no-groups]    (identity files, storage list and folders, user.conf;
//                                            --no-groups: without the group list and caches)
//   host fresh APPDIR                       (a machine not installed yet: the main daemon's
//                                            address, the CA list and DH parameters only)
//   group add ID NAME=... MEMBERS=501,502 [DEFAULT=501[,502]] [PRIVACY=1|2]
//   group set ID NAME=VALUE...              (NAME, PRIVACY)
//   storage add ID GROUP HOST PATH=... TOTALSPACE=... [NAME=...]
//   storage set ID NAME=VALUE...            (the names of kStorageSettings, which the usage
//                                            prints)
//   task backup GROUP HOST:FOLDER STORAGE [VIA=HOST]
//   task restore GROUP HOST STORAGE [REDIR=DIR] [NAME=TEXT] [VIA=HOST]
//   task set ID [STATUS=N] [START_TIME=N] [END_TIME=N] [TOTALFILE=N] [DONEFILE=N]
//            [TOTALVOLUME=N] [DONEVOLUME=N] [NBERRORS=N]   (the restore job's figures)
//   task copy|migrate GROUP SRC DST
//   task receive GROUP HOST FROMHOST:FILE [DST=DIR] [VIA=HOST]   (HOST fetches FILE from FROMHOST)
//   task local GROUP HOST TYPE SERVICE      (these print the task id)
//   task show ID
//   index add HOST PATH TYPE SIZE MODTIME [VERSIONS=n]   index show HOST
//   backup show HOST GROUP | backup target GROUP HOST STORAGE   (see backup.cpp)
//   fail TRANS CODE [REASON] [HOST=N] [COUNT=1] [AFTER=n]
//   reply TRANS VALUE... [USER=EMAIL] [COUNT=n] [AFTER=n] [ROWS=k]
//                                           (u4:7 i4:5 i2:3 s:text l:@FILE, or none: the
//                                            connection closes without an answer; ROWS=k:
//                                            after k data rows of CORE_CERT_GETINFO)
//   issuer PKIDIR                           (ca.crt and ca.key that mint host certificates)
//   delay TRANS MS [COUNT=n]                (holds the answer)
//   requests [--users] [TRANS]              (--users: seq, name, service, user, args)
//   package set|override|clear ..., ftp add ADDRESS | ftp clear   (updates.h)
// Exit status 0 ok, 1 failed, 2 usage.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "answer.h"
#include "backup.h"
#include "clientcommon.h"
#include "db.h"
#include "dv_common.h"
#include "dv_net.h"
#include "group.h"
#include "install.h"
#include "restore_index.h"
#include "standin.h"
#include "storage_care.h"
#include "updates.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_xerror.h"

namespace {

// Edits a scene's database, one command per run, from the words of the command line. standin_admin
// removes --db FILE, opens the database and passes the remaining words to one handler after
// another, so in every handler a[0] is the command and a[1], where there is one, the subcommand or
// first argument. The handlers parse words with settings, number and id, and report through
// admin_usage and fail, whose return values are the exit status. Edits that touch several rows run
// under a DbTxn, and a return before commit stores none of them. The host install and host fresh
// commands also write files into an application folder.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// What `storage set` changes: each setting's name and the column it writes (a number, 0 or
// more). The usage and the refusal of another name print these names.
struct StorageSetting {
    const char* name;
    const char* column;
};
// A row added here reaches the usage text, the refusal message and the update in storage_edit
// without further change. The TOTALSPACE row is needed for its name only: storage_edit sends that
// setting to care_set_total and never builds SQL from its column.
constexpr StorageSetting kStorageSettings[] = {
    {"USEDSPACE", "usedspace"}, {"AVAILABLE", "available"}, {"FULL", "full"},
    {"FS_FULL", "fs_full"},     {"STATUS", "status"},       {"TOTALSPACE", "totalspace"}};

// "USEDSPACE, AVAILABLE, ...": the names of kStorageSettings.
std::string storage_setting_names() {
    std::string out;
    for (const StorageSetting& s : kStorageSettings)
        out += (out.empty() ? "" : ", ") + std::string(s.name);
    return out;
}

int admin_usage() {
    // Kept in a named variable because fprintf below reads its characters through the %s of the
    // storage set line.
    const std::string storage_names = storage_setting_names();
    fprintf(stderr,
            "usage: standin admin --db FILE COMMAND ...\n"
            "  user add EMAIL [ID=N] [LOGIN=PSEUDO]   (password on standard input)\n"
            "  user set EMAIL|ID NAME=VALUE...\n"
            "  host add|set ID NAME=VALUE...\n"
            "  host install ID APPDIR [--no-groups]\n"
            "  host fresh APPDIR\n"
            "  group add ID NAME=... MEMBERS=ID,ID [DEFAULT=ID,...] [PRIVACY=1|2]\n"
            "  group set ID NAME=VALUE...   (NAME, PRIVACY)\n"
            "  storage add ID GROUP HOST PATH=... TOTALSPACE=... [NAME=...]\n"
            "  storage set ID NAME=VALUE...   (%s)\n"
            "  task backup GROUP HOST:FOLDER STORAGE [VIA=HOST]\n"
            "  task restore GROUP HOST STORAGE [REDIR=DIR] [NAME=TEXT] [VIA=HOST]\n"
            "  task set ID [STATUS=N] [START_TIME=N] [END_TIME=N] [TOTALFILE=N] [DONEFILE=N]\n"
            "           [TOTALVOLUME=N] [DONEVOLUME=N] [NBERRORS=N]\n"
            "  task copy|migrate GROUP SRC DST\n"
            "  task receive GROUP HOST FROMHOST:FILE [DST=DIR | ALBUM=ID] [VIA=HOST]\n"
            "  task local GROUP HOST TYPE SERVICE\n"
            "  task show ID\n"
            "  index add HOST PATH TYPE SIZE MODTIME [VERSIONS=n]\n"
            "  index show HOST\n"
            "  backup show HOST GROUP | backup target GROUP HOST STORAGE\n"
            "  fail TRANS CODE [REASON] [HOST=N] [COUNT=1] [AFTER=n]\n"
            "  reply TRANS VALUE... [USER=EMAIL] [COUNT=n] [AFTER=n] [ROWS=k]\n"
            "  issuer PKIDIR\n"
            "  delay TRANS MS [COUNT=n]\n"
            "  requests [--users] [TRANS]\n"
            "  package set FILE MAJOR.MINOR-RELEASE [INFO=...] [LEVEL=n]\n"
            "  package override NAME=VALUE... | package clear\n"
            "  ftp add ADDRESS | ftp clear\n"
            "  batch   (commands on standard input, one a line, words separated by tabs)\n",
            storage_names.c_str());
    // Handing back the status lets a handler refuse its words with a single return admin_usage().
    // The text goes to standard error, so standard output carries results only, such as a new id.
    return kUsage;
}

// Prints and returns the status, nothing more: it undoes no work. A handler that returns through
// it while a DbTxn is open simply never reaches commit.
int fail(const std::string& what) {
    fprintf(stderr, "standin admin: %s\n", what.c_str());
    return kFailed;
}

// NAME=VALUE arguments from index first on; false when one has no '='.
bool settings(const std::vector<std::string>& a, size_t first,
              std::vector<std::pair<std::string, std::string>>* out) {
    for (size_t i = first; i < a.size(); ++i) {
        // Only the first '=' splits, so PATH=/a=b gives PATH and /a=b. An empty value is accepted
        // (NAME= gives an empty text) while an empty name is refused. Order and repeats are kept,
        // and callers that assign in a loop therefore let the last one win. After a false return,
        // out still holds the pairs read before the bad word.
        size_t eq = a[i].find('=');
        if (eq == std::string::npos || eq == 0) return false;
        out->emplace_back(a[i].substr(0, eq), a[i].substr(eq + 1));
    }
    return true;
}

// Sets no range of its own. Callers that need one test the result next to the call, as delay_add
// does for more than 0 and storage_edit for 0 or more.
bool number(const std::string& s, int64_t* out) {
    return parse_i64(s.c_str(), out);
}

// Accepts 1 to 4294967295. Refusing 0 leaves it free to mean "not given" in the callers (uid,
// relay, dst), and the 32-bit limit means their later casts to uint32_t lose nothing. *out is
// untouched on failure.
bool id(const std::string& s, int64_t* out) {
    uint32_t v = 0;
    if (!parse_u32(s.c_str(), &v) || v == 0) return false;
    *out = v;
    return true;
}

bool exists(const char* table, int64_t key) {
    // table is one of this file's fixed names.
    std::string sql = std::string("SELECT COUNT(*) FROM ") + table + " WHERE id = ?";
    // SQL cannot bind a table name to a ? parameter, which is why the name is joined into the text
    // and the key alone is bound.
    return db_int(sql.c_str(), {key}, 0) > 0;
}

// ID= and LOGIN= of `user add` / `user set` into *id (0: unchanged) and *login (null: unchanged).
bool user_fields(const std::vector<std::string>& a, size_t first, int64_t* uid, DbValue* login) {
    // Checks every word but extracts only ID and LOGIN. Profile fields are recognised and passed
    // over here; the callers go through the same words again to store them. Because of this check,
    // those later loops can rely on each word having an '='.
    std::vector<std::pair<std::string, std::string>> set;
    if (!settings(a, first, &set)) return false;
    for (const auto& [k, v] : set) {
        if (standin_profile_field(k) || k == "DEFAULT_GROUP") continue;  // applied by user_set
        // A bad id, such as ID=0 or ID=x, does not continue: it falls past the LOGIN test to the
        // return false, and the caller prints the usage.
        if (k == "ID" && id(v, uid)) continue;
        if (k == "LOGIN") {
            *login = v;
            continue;
        }
        return false;
    }
    return true;
}

// Checks the words, reads and hashes the password, and only then opens the transaction, so the
// database is not held while standard input is awaited.
int user_add(const std::vector<std::string>& a) {
    int64_t uid = 0;
    DbValue login = nullptr;
    // The '@' is required because user_set relies on it to tell an e-mail from a numeric id.
    if (a.size() < 3 || a[2].find('@') == std::string::npos || !user_fields(a, 3, &uid, &login))
        return admin_usage();
    std::string passwd;
    if (!std::getline(std::cin, passwd) || passwd.empty())
        return fail("the password is read from the first line of standard input");
    std::string salt, hash;
    bool ok = standin_password_hash(passwd.c_str(), &salt, &hash);
    // Overwritten before ok is looked at, so the plain text is cleared on the failure path as
    // well.
    std::fill(passwd.begin(), passwd.end(), '\0');
    if (!ok) return fail("can't hash the password");
    // Picking the id, checking that it is free and storing it happen in one transaction; otherwise
    // another writer could take the same number between the steps.
    DbTxn txn;
    if (!txn.ok()) return fail("database busy");
    // A user added again keeps its id and pseudonym unless new ones are given.
    if (!uid) uid = db_int("SELECT id FROM users WHERE email = ?", {a[2]}, 0);
    // For a new user without ID=: the highest id plus one. With 1007 as the highest it gives 1008,
    // and with no users COALESCE supplies 1000, giving 1001.
    if (!uid) uid = db_int("SELECT COALESCE(MAX(id), 1000) + 1 FROM users", {}, 1001);
    // The e-mail test leaves out the user's own row, so adding a user again with the id it already
    // has is not refused.
    if (db_int("SELECT COUNT(*) FROM users WHERE id = ? AND email <> ?", {uid, a[2]}, 0))
        return fail("user id " + dec(uid) + " is taken");
    // A null login means that LOGIN= was not given, and the stored pseudonym is then carried over.
    // LOGIN= with nothing after it is an empty text, not null, so it skips this step and the next
    // line turns it into NULL, which clears the pseudonym.
    if (db_is_null(login)) login = db_text("SELECT login FROM users WHERE email = ?", {a[2]}, "");
    if (db_as_text(login).empty()) login = nullptr;
    // OR REPLACE deletes the conflicting row and inserts a new one, so a column missing from this
    // list would fall back to its default when a user is added again. This is why the id and login
    // were read back above.
    if (!db_exec("INSERT OR REPLACE INTO users(email, salt, passhash, id, login) "
                 "VALUES(?, ?, ?, ?, ?)",
                 {a[2], salt, hash, uid, login}) ||
        !txn.commit())
        return fail("can't store the user");
    // Profile fields are stored by e-mail, after the commit, when the user's row is already there.
    // ID and LOGIN went into the row itself and are passed over here.
    for (size_t i = 3; i < a.size(); ++i) {
        const size_t eq = a[i].find('=');
        if (standin_profile_field(a[i].substr(0, eq)) &&
            standin_profile_set(a[2], a[i].substr(0, eq), a[i].substr(eq + 1)) != kOk)
            return kFailed;
    }
    printf("%lld\n", static_cast<long long>(uid));
    return kOk;
}

// user set EMAIL|ID NAME=VALUE...: an argument holding '@' names the user by e-mail.
int user_set(const std::vector<std::string>& a) {
    // Zero in uid means that the id stays as it is; by_id is the id that names the user on the
    // command line. They are kept apart because ID= may replace the very id the user was found by.
    int64_t uid = 0, by_id = 0;
    DbValue login = nullptr;
    if (a.size() < 4 || !user_fields(a, 3, &uid, &login)) return admin_usage();
    const bool by_email = a[2].find('@') != std::string::npos;
    if (!by_email && !id(a[2], &by_id)) return admin_usage();
    DbTxn txn;
    if (!txn.ok()) return fail("database busy");
    // Both ways of naming the user are reduced to the e-mail, and every later statement uses it as
    // the key. An id would stop matching as soon as ID= in the same command had changed it.
    std::string email =
        by_email ? a[2] : db_text("SELECT email FROM users WHERE id = ?", {by_id}, "");
    // An unknown id gives an empty e-mail, while an e-mail typed by the caller still has to be
    // looked up, hence the two tests.
    if (email.empty() || !db_int("SELECT COUNT(*) FROM users WHERE email = ?", {email}, 0))
        return fail("no user " + a[2]);
    if (uid && db_int("SELECT COUNT(*) FROM users WHERE id = ? AND email <> ?", {uid, email}, 0))
        return fail("user id " + dec(uid) + " is taken");
    if (uid && !db_exec("UPDATE users SET id = ? WHERE email = ?", {uid, email}))
        return fail("can't change ID");
    if (!db_is_null(login) &&
        !db_exec("UPDATE users SET login = ? WHERE email = ?", {login, email}))
        return fail("can't change LOGIN");
    for (size_t i = 3; i < a.size(); ++i) {
        const size_t eq = a[i].find('=');
        if (standin_profile_field(a[i].substr(0, eq)) &&
            standin_profile_set(email, a[i].substr(0, eq), a[i].substr(eq + 1)) != kOk)
            return kFailed;
        int64_t group = 0;
        if (a[i].substr(0, eq) != "DEFAULT_GROUP") continue;
        if (!id(a[i].substr(eq + 1), &group) || !exists("groups", group))
            return fail("DEFAULT_GROUP takes the id of a group");
        // The id is read again rather than taken from by_id or uid: the user may have been named
        // by e-mail, and ID= in this command may just have changed the number. The read runs
        // inside the transaction and sees that change.
        const int64_t user = db_int("SELECT id FROM users WHERE email = ?", {email}, 0);
        if (!user || !standin_set_default_group(user, group))
            return fail("can't store the default group");
    }
    return txn.commit() ? kOk : fail("can't store the user");
}

// reply TRANS VALUE... [USER=EMAIL] [COUNT=n] [AFTER=n]: VALUE is u4:N, i4:N, i2:N, s:TEXT or
// l:@FILE (a record-list file, read when the answer is sent), or the single word none.
int reply_add(const std::vector<std::string>& a) {
    // The transaction name is stored as typed; the only demand made on it here is that it is not
    // empty.
    if (a.size() < 3 || a[1].empty()) return admin_usage();
    std::string vals, user;
    int64_t count = 1, after = 0, rows = 0;
    bool options = false, none = false;
    // The order of the branches carries the grammar: options are tried first, then the rule that
    // values end where options begin, then the values. A malformed option such as COUNT=0 matches
    // no option branch and is refused by one of the branches after them.
    for (size_t i = 2; i < a.size(); ++i) {
        const std::string& v = a[i];
        int64_t n = 0;
        if (v.rfind("USER=", 0) == 0 && v.size() > 5) {
            user = v.substr(5);
            options = true;
        } else if (v.rfind("COUNT=", 0) == 0 && number(v.substr(6), &n) && n > 0) {
            count = n;
            options = true;
        } else if (v.rfind("AFTER=", 0) == 0 && number(v.substr(6), &n) && n >= 0) {
            after = n;
            options = true;
        } else if (v.rfind("ROWS=", 0) == 0 && number(v.substr(5), &n) && n >= 0) {
            rows = n;
            options = true;
        } else if (options || none) {
            // Reached by a word that is not a valid option once an option or none has been seen.
            // So "u4:7 COUNT=2" is accepted, while "COUNT=2 u4:7" and "none u4:7" print the usage.
            return admin_usage();
        } else if (v == "none" && vals.empty()) {
            none = true;
            vals = "none";
        } else if (v.find('\n') != std::string::npos) {
            // Values are joined with line breaks into one column, so a break inside a value would
            // make it look like two.
            return fail("a value holds a line break");
        } else if (v.rfind("s:", 0) == 0 ||
                   ((v.rfind("i4:", 0) == 0 || v.rfind("u4:", 0) == 0 || v.rfind("i2:", 0) == 0) &&
                    number(v.substr(3), &n))) {
            // Stored with its type prefix: the words u4:7 and s:abc become the text "u4:7", a line
            // break, "s:abc". The number parsed into n serves only as a check.
            vals += (vals.empty() ? "" : "\n") + v;
        } else if (v.rfind("l:@", 0) == 0 && v.size() > 3) {
            // realpath needs room for PATH_MAX bytes, which is 4096 on Linux.
            char full[4096];
            // The absolute path is stored because the file is opened later, when the answer is
            // sent, and a relative name would then depend on the working directory of the process
            // that sends it. Testing for read access now reports a wrong name to whoever typed it.
            if (!realpath(v.c_str() + 3, full) || access(full, R_OK) != 0)
                return fail("can't read " + v.substr(3));
            vals += std::string(vals.empty() ? "" : "\n") + "l:@" + full;
        } else {
            return fail("a value is u4:N, i4:N, i2:N, s:TEXT, l:@FILE or none: " + v);
        }
    }
    if (vals.empty()) return admin_usage();
    // The row count travels as a first line in the same column: ROWS=3 with u4:7 stores "rows:3",
    // a line break, "u4:7". ROWS=0 adds no line and equals leaving the option out.
    if (rows > 0) vals = "rows:" + dec(rows) + "\n" + vals;
    // Without USER= the user column is NULL rather than an empty text. COUNT defaults to 1 and
    // AFTER to 0.
    return db_exec("INSERT INTO replies(trans, vals, user, count, after) VALUES(?, ?, ?, ?, ?)",
                   {a[1], vals, user.empty() ? DbValue(nullptr) : DbValue(user), count, after})
               ? kOk
               : fail("can't store the answer");
}

// delay TRANS MS [COUNT=n]
int delay_add(const std::vector<std::string>& a) {
    int64_t ms = 0, count = 1, n = 0;
    if (a.size() < 3 || a.size() > 4 || a[1].empty() || !number(a[2], &ms) || ms <= 0)
        return admin_usage();
    // The fourth word can only be COUNT=; anything else, a count of 0 included, prints the usage.
    // Without it the delay is stored with a count of 1.
    if (a.size() == 4) {
        if (a[3].rfind("COUNT=", 0) != 0 || !number(a[3].substr(6), &n) || n <= 0)
            return admin_usage();
        count = n;
    }
    return db_exec("INSERT INTO delays(trans, ms, count) VALUES(?, ?, ?)", {a[1], ms, count})
               ? kOk
               : fail("can't store the delay");
}

// Membership of this set or of kTextHost is what makes a setting known to host_edit; a name in
// neither is refused. This set also demands that the value parses as a number, though it is still
// stored as the text that was typed.
const std::set<std::string> kNumericHost = {"NP",           "LP1",          "LP2",
                                            "CYCLE",        "PUBLIC_PORT",  "PRIVATE_PORT",
                                            "NATTEST_TYPE", "NATTEST_PORT", "HAND_ALL",
                                            "OSID",         "DECLARETIME"};
// Values of these names are stored unchecked, apart from STATE, which must be one of kStates.
const std::set<std::string> kTextHost = {"USER",       "STATE",      "PUBLIC_IP",
                                         "NATTEST_SCRIPT", "NATTEST_PARTNER_IP", "HOSTNAME",
                                         "IPADDRESS",  "ENCRYPTREF", "ENCRYPTKEY"};
const std::set<std::string> kStates = {"ok", "unknown", "removed", "unavailable"};

// Serves both host add and host set; add only reverses the test for an existing host and inserts
// the row. Every setting is checked before the transaction opens, so a bad one costs no database
// work.
int host_edit(const std::vector<std::string>& a, bool add) {
    int64_t host = 0;
    std::vector<std::pair<std::string, std::string>> set;
    if (a.size() < 3 || !id(a[2], &host) || !settings(a, 3, &set)) return admin_usage();
    for (const auto& [name, value] : set) {
        int64_t n = 0;
        if (kNumericHost.count(name)) {
            if (!number(value, &n)) return fail(name + " takes a number");
        } else if (!kTextHost.count(name)) {
            return fail("unknown host setting " + name);
        }
        if (name == "STATE" && !kStates.count(value))
            return fail("STATE is ok, unknown, removed or unavailable");
    }
    DbTxn txn;
    if (!txn.ok()) return fail("database busy");
    bool known = exists("hosts", host);
    if (add && known) return fail("host " + a[2] + " exists");
    if (!add && !known) return fail("no host " + a[2]);
    // The hosts row holds only the id here. Each setting becomes a (host, name, value) row of its
    // own in host_settings, so a new setting needs no new column.
    if (add && !db_exec("INSERT INTO hosts(id) VALUES(?)", {host})) return fail("can't add");
    for (const auto& [name, value] : set) {
        // OR REPLACE lets host set overwrite a value stored earlier; settings not named on the
        // command line keep their rows.
        if (!db_exec("INSERT OR REPLACE INTO host_settings(host, name, value) VALUES(?, ?, ?)",
                     {host, name, value}))
            return fail("can't store " + name);
    }
    return txn.commit() ? kOk : fail("can't store the host");
}

bool write_text(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fputs(text.c_str(), f) >= 0;
    // fputs may only have filled the buffer, so a full disk can show up first at fclose; its
    // result counts too. fclose stands on the left of && so that the file is closed even when
    // fputs failed.
    return fclose(f) == 0 && ok;
}

// The application folder and its sub-folders.
bool make_app_folders(const std::string& app, std::string* failed) {
    // The empty entry comes first because it is the application folder itself, which must exist
    // before its sub-folders. mkdir makes one level only, so the parent of the application folder
    // must already be there.
    for (const char* sub : {"", "/security", "/conf", "/temp", "/log", "/bin"}) {
        std::string d = app + sub;
        // An existing entry is accepted, which lets host install run again on the same folder. The
        // 0700 mode applies to folders created now, not to those already present.
        if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) {
            *failed = d;
            return false;
        }
    }
    return true;
}

// security/daemon: the scene's main daemon, when it has started.
bool write_main_daemon(const std::string& app) {
    uint32_t main_host = 0;
    int main_port = 0;
    // A main daemon with no recorded endpoint is not an error: nothing is written, and a file from
    // an earlier run stays as it was. Hence host_install succeeds in a scene whose daemon has not
    // started, while host_fresh tests for that itself beforehand.
    if (!db_endpoint("main", &main_host, &main_port)) return true;
    return write_text(app + "/security/daemon", "DAEMON_HOSTID=" + dec(main_host) +
                                                    "\nDAEMON_HOSTNAME=127.0.0.1\n" +
                                                    "DAEMON_PORT=" + dec(main_port) + "\n");
}

// A machine not installed yet: what the installer leaves before the machine has an identity.
int host_fresh(const std::vector<std::string>& a) {
    if (a.size() != 3) return admin_usage();
    const std::string app = a[2];
    std::string failed, security;
    // Asked before any folder is made, so this refusal leaves nothing on disk. The folder it
    // returns is the source of the two files copied below.
    if (!db_role_security("main", &security)) return fail("the main daemon has not started");
    if (!make_app_folders(app, &failed)) return fail("can't make " + failed);
    if (!write_main_daemon(app)) return fail("can't write the main daemon's address");
    // The names begin with a slash because they are appended straight to the two folder paths.
    for (const char* name : {"/ca_list.pem", "/dhparam.pem"}) {
        const std::string src = security + name, dst = app + "/security" + name;
        int code = 0;
        if (!yb_file_copy_file(src.c_str(), dst.c_str(), &code)) return fail("can't copy " + src);
        // Sets the mode after the copy, so the result does not depend on the mode of the source
        // file or on the umask.
        chmod(dst.c_str(), 0600);
    }
    return kOk;
}

int host_install(const std::vector<std::string>& a) {
    int64_t host = 0;
    // The flag counts only as the fifth and last word. Any other fifth word leaves no_groups false
    // and the size different from 4, which prints the usage.
    const bool no_groups = a.size() == 5 && a[4] == "--no-groups";
    if ((a.size() != 4 && !no_groups) || !id(a[2], &host)) return admin_usage();
    if (!exists("hosts", host)) return fail("no host " + a[2]);
    const std::string app = a[3];
    std::string failed;
    if (!make_app_folders(app, &failed)) return fail("can't make " + failed);
    // Must come before the dorv_ and client_ calls below: they are given no folder, and the files
    // they write belong under the process-wide application directory. The host being installed has
    // to be that directory first.
    set_app_dir(app.c_str());
    if (!dorv_set_hostid(static_cast<uint32_t>(host))) return fail("can't write hostid");
    // With --no-groups an empty list takes the place of the real one. A null pointer then still
    // means failure, and the loop over the groups below has nothing to visit, so no group-daemon
    // cache is written.
    StandinList groups(no_groups ? yb_list_newlist() : standin_group_list("SELECT ?", host));
    if (!groups) return fail("can't read the group list");
    if (!no_groups && !dorv_set_groupid(groups.get())) return fail("can't write the group list");
    uint32_t gd_host = 0;
    int gd_port = 0;
    // When the group daemon has no recorded endpoint, the caches are left out and the installation
    // goes on.
    if (db_endpoint("group", &gd_host, &gd_port)) {
        for (PELEM g = groups->phead; g; g = g->pnext) {
            uint32_t gid = 0;
            if (!parse_u32(yb_list_getprop(g, "GROUPID"), &gid)) continue;
            PELEM e = yb_list_newelem();
            if (!e) return fail("out of memory");
            yb_list_addprop(e, "GRPDAEMON_HOSTID", dec(gd_host).c_str());
            yb_list_addprop(e, "GRPDAEMON_HOSTNAME", "127.0.0.1");
            yb_list_addprop(e, "GRPDAEMON_PORT", dec(gd_port).c_str());
            // The result is kept so that the element can be freed before it is tested; returning
            // first would leak the element on failure.
            int ok = dorv_set_grpd(gid, e);
            yb_list_free_elem(e);
            if (!ok) return fail("can't write the group-daemon cache");
        }
    }
    if (!write_main_daemon(app)) return fail("can't write the main daemon's address");
    if (!write_text(app + "/conf/user.conf", "LOCAL_IP_ADDRESS 127.0.0.1\n"))
        return fail("can't write conf/user.conf");
    // The host's storages, with their block folders.
    std::vector<DbRow> rows;
    // DISTINCT gives each group once, however many storages the host has in it;
    // standin_storage_list then brings all of the host's storages in that group.
    db_exec("SELECT DISTINCT grp FROM storages WHERE host = ?", {host}, &rows);
    for (const DbRow& r : rows) {
        uint32_t gid = static_cast<uint32_t>(db_as_int(r[0]));
        StandinList list(standin_storage_list(gid, static_cast<uint32_t>(host)));
        if (!list) return fail("can't read the storages");
        for (PELEM e = list->phead; e; e = e->pnext) {
            uint32_t sid = 0;
            parse_u32(yb_list_getprop(e, "STORAGEID"), &sid);
            const char* path = yb_list_getprop(e, "PATH");
            // An empty PATH stands for the storage folder of this application directory. With
            // /tmp/h as the folder, group 501 and storage 17, the block folder becomes
            // /tmp/h/storage/backup/1f5/11, as both ids are written in hexadecimal.
            const std::string root = path && *path ? path : app + "/storage";
            yb_text_ptr folder(dorv_storage_block_dir(root.c_str(), gid, sid));
            if (!folder) return fail("the storage path " + root + " is not absolute or climbs");
            if (!yb_create_path(folder.get(), 0700))
                return fail(std::string("can't make ") + folder.get());
            if (!client_save_storage_elem(e, 0)) return fail("can't write storage.inf");
        }
    }
    return kOk;
}

// PRIVACY=: 1 private, 2 public.
bool privacy_value(const std::string& v, int64_t* out) {
    // May leave a refused number in *out, so callers must not use it after false. Since only 1 and
    // 2 pass, group_add can start from 0 to mean that PRIVACY was not given.
    return number(v, out) && (*out == 1 || *out == 2);
}

int group_add(const std::vector<std::string>& a) {
    int64_t gid = 0;
    std::vector<std::pair<std::string, std::string>> set;
    if (a.size() < 3 || !id(a[2], &gid) || !settings(a, 3, &set)) return admin_usage();
    std::string name;
    std::vector<int64_t> members;
    std::vector<int64_t> defs;
    int64_t privacy = 0;
    for (const auto& [k, v] : set) {
        if (k == "PRIVACY") {
            if (!privacy_value(v, &privacy)) return fail("PRIVACY takes 1 or 2");
        } else if (k == "NAME") {
            name = v;
        } else if (k == "MEMBERS") {
            size_t start = 0;
            // For "501,502" the first turn takes 501 and moves start to 4; the second finds no
            // comma, takes the rest and stops. The <= matters for a trailing comma: "501," leaves
            // start equal to the size, the empty piece is looked at, and id refuses it instead of
            // letting it pass unnoticed.
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                std::string one =
                    v.substr(start, comma == std::string::npos ? comma : comma - start);
                int64_t h = 0;
                if (!id(one, &h)) return fail("MEMBERS takes host ids separated by commas");
                members.push_back(h);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (k == "DEFAULT") {
            // One host id, or several separated by commas: the group is the default one of each.
            size_t start = 0;
            // The same walk as for MEMBERS. It ends at the last piece or at the first bad id, and
            // an empty DEFAULT= is refused because its single piece is empty.
            for (;;) {
                size_t comma = v.find(',', start);
                std::string one =
                    v.substr(start, comma == std::string::npos ? comma : comma - start);
                int64_t h = 0;
                if (!id(one, &h)) return fail("DEFAULT takes host ids separated by commas");
                defs.push_back(h);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else {
            return fail("unknown group setting " + k);
        }
    }
    if (name.empty()) return fail("a group needs NAME=");
    DbTxn txn;
    if (!txn.ok()) return fail("database busy");
    if (exists("groups", gid)) return fail("group " + a[2] + " exists");
    if (!db_exec("INSERT INTO groups(id, name) VALUES(?, ?)", {gid, name}))
        return fail("can't add the group");
    // Compared only now, after all words are read, so DEFAULT= may stand before MEMBERS= on the
    // command line. The group row inserted above is not committed yet, and a refusal leaves it
    // out.
    for (int64_t def : defs)
        if (std::find(members.begin(), members.end(), def) == members.end())
            return fail("DEFAULT must be one of MEMBERS");
    for (int64_t h : members) {
        if (!exists("hosts", h)) return fail("no host " + dec(h));
        const bool is_def = std::find(defs.begin(), defs.end(), h) != defs.end();
        // A host has one default group at a time: its flag is cleared in all its groups before
        // this one is set. The order matters, because clearing after the insert would wipe the new
        // flag too.
        if (is_def) db_exec("UPDATE members SET is_default = 0 WHERE host = ?", {h});
        // OR REPLACE lets an id repeated in MEMBERS pass as one member instead of failing on the
        // second insert.
        if (!db_exec("INSERT OR REPLACE INTO members(grp, host, is_default) VALUES(?, ?, ?)",
                     {gid, h, static_cast<int64_t>(is_def)}))
            return fail("can't add a member");
    }
    if (privacy && !group_set_privacy(gid, privacy)) return fail("can't store the privacy");
    return txn.commit() ? kOk : fail("can't store the group");
}

int group_set(const std::vector<std::string>& a) {
    int64_t gid = 0, privacy = 0;
    std::vector<std::pair<std::string, std::string>> set;
    if (a.size() < 4 || !id(a[2], &gid) || !settings(a, 3, &set)) return admin_usage();
    // The first pass only checks, so an unknown name or a bad value is refused before the
    // transaction opens. It also leaves the parsed PRIVACY in privacy for the second pass; given
    // twice, the last value is the one written.
    for (const auto& [k, v] : set) {
        if (k == "PRIVACY" && !privacy_value(v, &privacy)) return fail("PRIVACY takes 1 or 2");
        if (k == "NAME" && v.empty()) return fail("a group needs a name");
        if (k != "PRIVACY" && k != "NAME") return fail("unknown group setting " + k);
    }
    DbTxn txn;
    if (!txn.ok()) return fail("database busy");
    if (!exists("groups", gid)) return fail("no group " + a[2]);
    for (const auto& [k, v] : set) {
        bool ok = k == "NAME" ? db_exec("UPDATE groups SET name = ? WHERE id = ?", {v, gid})
                              : group_set_privacy(gid, privacy);
        if (!ok) return fail("can't change group " + a[2]);
    }
    return txn.commit() ? kOk : fail("can't store the group");
}

int storage_edit(const std::vector<std::string>& a) {
    std::vector<std::pair<std::string, std::string>> set;
    int64_t sid = 0;
    if (a.size() >= 2 && a[1] == "add") {
        int64_t gid = 0, host = 0;
        if (a.size() < 5 || !id(a[2], &sid) || !id(a[3], &gid) || !id(a[4], &host) ||
            !settings(a, 5, &set))
            return admin_usage();
        std::string path, name;
        // -1 marks TOTALSPACE= as not given, since 0 is an accepted size. A negative or unreadable
        // value fails the condition below and ends in the refusal.
        int64_t total = -1;
        for (const auto& [k, v] : set) {
            if (k == "PATH")
                path = v;
            else if (k == "NAME")
                name = v;
            else if (k == "TOTALSPACE" && number(v, &total) && total >= 0)
                continue;
            else
                return fail("storage add takes PATH=, TOTALSPACE= (a number) and NAME=");
        }
        if (total < 0) return fail("storage add needs TOTALSPACE=");
        DbTxn txn;
        if (!txn.ok()) return fail("database busy");
        if (exists("storages", sid)) return fail("storage " + a[2] + " exists");
        // A storage belongs to a group and a host together, so the host must already be a member:
        // group add comes before storage add.
        if (!group_is_member(static_cast<uint32_t>(gid), static_cast<uint32_t>(host)))
            return fail("host " + a[4] + " is not a member of group " + a[3]);
        if (!db_exec("INSERT INTO storages(id, grp, host, path, totalspace) VALUES(?, ?, ?, ?, ?)",
                     {sid, gid, host, path, total}) ||
            !standin_storage_set_name(sid, name))
            return fail("can't add the storage");
        return txn.commit() ? kOk : fail("can't store the storage");
    }
    if (a.size() < 4 || a[1] != "set" || !id(a[2], &sid) || !settings(a, 3, &set))
        return admin_usage();
    if (!exists("storages", sid)) return fail("no storage " + a[2]);
    for (const auto& [k, v] : set) {
        // Stays null when the name is not in the table, which the test below refuses together with
        // bad or negative numbers.
        const StorageSetting* it = nullptr;
        for (const StorageSetting& s : kStorageSettings)
            if (k == s.name) it = &s;
        int64_t n = 0;
        if (!it || !number(v, &n) || n < 0)
            return fail("storage set takes numbers, 0 or more, named " + storage_setting_names());
        // The total takes the group's one road: the record, FULL, and its host told.
        if (k == "TOTALSPACE") {
            if (!care_set_total(sid, n)) return fail("can't change " + k);
            continue;
        }
        // The column name comes from the fixed table kStorageSettings, never from the input.
        std::string sql = std::string("UPDATE storages SET ") + it->column + " = ? WHERE id = ?";
        if (!db_exec(sql.c_str(), {n, sid})) return fail("can't change " + k);
    }
    return kOk;
}

// Task types of the peer tasks.
const std::map<std::string, int64_t> kTaskTypes = {
    {"backup", 1}, {"restore", 2}, {"copy", 3}, {"migrate", 4}, {"receive", 5}};

// Asks for the storage and the group together, so a storage of another group counts as missing.
// The result is then 0, which no host id can be.
int64_t storage_host(int64_t sid, int64_t gid) {
    return db_int("SELECT host FROM storages WHERE id = ? AND grp = ?", {sid, gid}, 0);
}

// Each kind fills the same set of variables from its own words; the code after the branches then
// checks the hosts and inserts one row, whatever the kind. Ids left at 0 and texts left empty mean
// "not used by this kind".
int task_add(const std::vector<std::string>& a) {
    if (a.size() < 3) return admin_usage();
    const std::string kind = a[1];
    int64_t gid = 0;
    if (!id(a[2], &gid)) return admin_usage();
    if (!exists("groups", gid)) return fail("no group " + a[2]);
    int64_t type = 0, initiator = 0, server = 0, relay = 0, storage = 0, dst = 0;
    std::string folder, redir, service, job_name;
    std::vector<std::pair<std::string, std::string>> set;
    if (kind == "backup" || kind == "restore") {
        if (a.size() < 5 || !settings(a, 5, &set)) return admin_usage();
        std::string who = a[3];
        if (kind == "backup") {
            // Splits at the first colon, so the folder may hold colons itself: 501:/data/a:b gives
            // host 501 and folder /data/a:b. A missing colon or an empty folder prints the usage.
            size_t colon = who.find(':');
            if (colon == std::string::npos || colon + 1 >= who.size()) return admin_usage();
            folder = who.substr(colon + 1);
            who = who.substr(0, colon);
        }
        if (!id(who, &initiator) || !id(a[4], &storage)) return admin_usage();
        // The command line names only the storage; the host that keeps it becomes the server of
        // the task, and the host that was named is the initiator.
        server = storage_host(storage, gid);
        if (!server) return fail("no storage " + a[4] + " in group " + a[2]);
        for (const auto& [k, v] : set) {
            // VIA= with a bad id does not continue, so it ends in the "unknown task setting"
            // refusal below.
            if (k == "VIA" && id(v, &relay)) continue;
            if (kind == "restore" && k == "REDIR") {
                redir = v;
                continue;
            }
            if (kind == "restore" && k == "NAME") {
                job_name = v;
                continue;
            }
            return fail("unknown task setting " + k);
        }
    } else if (kind == "receive") {
        if (a.size() < 5 || !settings(a, 5, &set)) return admin_usage();
        // The roles differ from backup: the host that fetches is the initiator, and the one before
        // the colon, which has the file, is the server.
        const size_t colon = a[4].find(':');
        if (colon == std::string::npos || colon + 1 >= a[4].size() ||
            !id(a[3], &initiator) || !id(a[4].substr(0, colon), &server))
            return admin_usage();
        folder = a[4].substr(colon + 1);
        for (const auto& [k, v] : set) {
            if (k == "VIA" && id(v, &relay)) continue;
            if (k == "DST") {
                // DST shares the redir column with the REDIR of a restore, as both name a folder
                // on the initiator's side.
                redir = v;
                continue;
            }
            // An original of an album the server host publishes: the task's dst holds the album.
            if (k == "ALBUM" && id(v, &dst)) continue;
            return fail("unknown task setting " + k);
        }
        if (dst && !redir.empty()) return fail("an album file goes to the album's folder: no DST");
    } else if (kind == "copy" || kind == "migrate") {
        if (a.size() != 5 || !id(a[3], &storage) || !id(a[4], &dst)) return admin_usage();
        // Neither host is typed: the source storage's host starts the task and the destination's
        // host serves it. When both storages are on one host, the two are equal.
        initiator = storage_host(storage, gid);
        server = storage_host(dst, gid);
        if (!initiator || !server) return fail("both storages must be in group " + a[2]);
    } else if (kind == "local") {
        // The only kind whose type number comes from the command line, limited to 0 to 255. It has
        // no server and no relay, so the membership check below looks at the initiator alone.
        if (a.size() != 6 || !id(a[3], &initiator) || !number(a[4], &type) || type < 0 ||
            type > 255 || a[5].empty())
            return admin_usage();
        service = a[5];
    } else {
        return admin_usage();
    }
    // at() cannot throw here: any kind outside the map has already returned with the usage, except
    // local, which is left out.
    if (kind != "local") type = kTaskTypes.at(kind);
    // Zeros are roles this kind does not use and are skipped. A relay is held to the same rule as
    // the two ends: it must be a member of the group.
    for (int64_t h : {initiator, server, relay}) {
        if (h && !group_is_member(static_cast<uint32_t>(gid), static_cast<uint32_t>(h)))
            return fail("host " + dec(h) + " is not a member of group " + a[2]);
    }
    // The task, the check its storage gets first and a restore's job are made in one
    // transaction: a host that asks for its tasks meanwhile must not be listed a backup whose
    // check is not queued yet (it would start unchecked and send every component again).
    if (kind == "backup") care_schema();
    DbTxn txn;
    if (!txn.ok()) return fail("can't add the task");
    // Unused folder, storage, dst, redir and service are stored as NULL, and task_show leaves NULL
    // columns out. The server and relay stay 0 when unused, so they are still printed.
    if (!db_exec(
            "INSERT INTO tasks(grp, kind, type, initiator, server, relay, ticket, folder, "
            "storage, dst, redir, service) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {gid, kind, type, initiator, server, relay, db_new_ticket(),
             folder.empty() ? DbValue(nullptr) : DbValue(folder),
             storage ? DbValue(storage) : DbValue(nullptr), dst ? DbValue(dst) : DbValue(nullptr),
             redir.empty() ? DbValue(nullptr) : DbValue(redir),
             service.empty() ? DbValue(nullptr) : DbValue(service)}))
        return fail("can't add the task");
    // Read straight after the insert, because the calls below may insert rows of their own and
    // change what the last id is.
    const int64_t task = db_last_id();
    if (kind == "backup") care_before_backup(task);
    if (kind == "restore" && !standin_job_created(task, job_name))
        return fail("can't note the restore job");
    if (!txn.commit()) return fail("can't add the task");
    // Printed after the commit, so an id on standard output names a task that is stored.
    printf("%lld\n", static_cast<long long>(task));
    return kOk;
}

int task_show(const std::vector<std::string>& a) {
    int64_t tid = 0;
    if (a.size() != 3 || !id(a[2], &tid)) return admin_usage();
    std::vector<DbRow> rows;
    db_exec(
        "SELECT id, grp, kind, type, initiator, server, relay, ticket, folder, storage, dst, "
        "redir, service, state, started, reason, relay_task FROM tasks WHERE id = ?",
        {tid}, &rows);
    if (rows.empty()) return fail("no task " + a[2]);
    // REASON: why a task failed before it started; RELAY_TASK: the task that carries on through
    // a relay a direct task whose hosts could not meet.
    static const char* const names[] = {"TASKID", "GROUPID", "KIND",    "TYPE",    "INITIATOR",
                                        "SERVER", "RELAY",   "TICKET",  "FOLDER",  "STORAGE",
                                        "DST",    "REDIR",   "SERVICE", "STATE",   "STARTED",
                                        "REASON", "RELAY_TASK"};
    // names and the SELECT list are matched by position, 17 entries each. A column added to one
    // must be added at the same place in the other, or the values appear under wrong names.
    for (size_t i = 0; i < rows[0].size(); ++i) {
        if (db_is_null(rows[0][i])) continue;
        printf("%s=%s\n", names[i], db_as_text(rows[0][i]).c_str());
    }
    // Emptied before it is used again, so the task's own row cannot be taken for an answer.
    rows.clear();
    db_exec("SELECT seq, trans, vals FROM task_answers WHERE task = ? ORDER BY seq", {tid}, &rows);
    for (const DbRow& r : rows)
        printf("ANSWER %s %s %s\n", db_as_text(r[0]).c_str(), db_as_text(r[1]).c_str(),
               db_as_text(r[2]).c_str());
    return kOk;
}

int fail_add(const std::vector<std::string>& a) {
    int64_t code = 0;
    if (a.size() < 3 || a[1].empty() || !number(a[2], &code)) return admin_usage();
    DbValue reason = nullptr, host = nullptr;
    int64_t count = 1, after = 0;
    for (size_t i = 3; i < a.size(); ++i) {
        int64_t n = 0;
        // The reason is the one word without a name and is accepted only right after the code: "5
        // 12 COUNT=2" is valid, while "5 COUNT=2 12" prints the usage. Named options may come in
        // any order, and a repeated one takes its last value.
        if (a[i].rfind("HOST=", 0) == 0 && id(a[i].substr(5), &n))
            host = n;
        else if (a[i].rfind("COUNT=", 0) == 0 && number(a[i].substr(6), &n) && n > 0)
            count = n;
        else if (a[i].rfind("AFTER=", 0) == 0 && number(a[i].substr(6), &n) && n >= 0)
            after = n;
        else if (i == 3 && number(a[i], &n))
            reason = n;
        else
            return admin_usage();
    }
    // A reason or host that was not given is stored as NULL, distinct from a reason of 0.
    return db_exec("INSERT INTO failures(trans, code, reason, host, count, after) "
                   "VALUES(?, ?, ?, ?, ?, ?)",
                   {a[1], code, reason, host, count, after})
               ? kOk
               : fail("can't store the failure");
}

// Takes its words by value because it removes --users from them; afterwards a[1] is the
// transaction name with or without the flag.
int requests(std::vector<std::string> a) {
    const bool users = a.size() >= 2 && a[1] == "--users";
    if (users) a.erase(a.begin() + 1);
    if (a.size() > 2) return admin_usage();
    std::vector<DbRow> rows;
    // Both queries list the same columns in the same order, since the printing below picks them by
    // number.
    const char* all = "SELECT seq, name, host, args, service, user FROM requests ORDER BY seq";
    const char* one =
        "SELECT seq, name, host, args, service, user FROM requests WHERE name = ? ORDER BY seq";
    bool ok = a.size() == 2 ? db_exec(one, {a[1]}, &rows) : db_exec(all, {}, &rows);
    if (!ok) return fail("can't read the requests");
    for (const DbRow& r : rows) {
        std::string args = db_as_text(r[3]);
        // With --users a line has five tab-separated fields even when the arguments are empty. The
        // plain form prints the host instead of service and user, and drops the last tab when
        // there are no arguments, so a reader must expect three or four fields.
        if (users)
            printf("%s\t%s\t%s\t%s\t%s\n", db_as_text(r[0]).c_str(), db_as_text(r[1]).c_str(),
                   db_as_text(r[4]).c_str(), db_as_text(r[5]).c_str(), args.c_str());
        else
            printf("%s\t%s\t%s%s%s\n", db_as_text(r[0]).c_str(), db_as_text(r[1]).c_str(),
                   db_as_text(r[2]).c_str(), args.empty() ? "" : "\t", args.c_str());
    }
    return kOk;
}

}  // namespace

int standin_admin(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    // Three words are the least: --db, the file and a command. This also guarantees that a[0]
    // exists once the first two are erased.
    if (a.size() < 3 || a[0] != "--db") return admin_usage();
    // Copied out before the erase, which would otherwise drop it; both the opening and the batch
    // command need it.
    const std::string db = a[1];
    a.erase(a.begin(), a.begin() + 2);
    yb_log_init(".", "standin-admin", 0, 0);
    init_xerror();
    if (!standin_db_open(db)) return fail("can't open the database " + db);
    const std::string& cmd = a[0];
    if (cmd == "batch" && a.size() == 1) return standin_admin_batch(db);
    // Each of these handlers returns true when the command was its own and leaves the exit status
    // in status. They must stay ahead of the tests below, because "storage" and "task" there
    // accept any second word and would answer a subcommand meant for one of these.
    if (int status = 0; standin_admin_album_rights(a, &status)) return status;
    if (int status = 0; standin_admin_album_files(a, &status)) return status;
    if (int status = 0; standin_admin_albums(a, &status)) return status;
    if (int status = 0; standin_admin_devices(a, &status)) return status;
    if (int status = 0; standin_admin_jobs(a, &status)) return status;
    if (int status = 0; standin_admin_index(a, &status)) return status;
    if (int status = 0; standin_admin_backup(a, &status)) return status;
    if (int status = 0; backup_admin_retention(a, &status)) return status;
    if (int status = 0; standin_admin_care(a, &status)) return status;
    if (cmd == "user" && a.size() >= 2 && a[1] == "add") return user_add(a);
    if (cmd == "user" && a.size() >= 2 && a[1] == "set") return user_set(a);
    if (cmd == "reply") return reply_add(a);
    if (cmd == "issuer") return a.size() == 2 ? standin_admin_issuer(a[1]) : admin_usage();
    if (cmd == "delay") return delay_add(a);
    // The size is tested before a[1] is read, as the command may be the only word. A bare "host"
    // matches none of these lines and reaches the usage at the end.
    if (cmd == "host" && a.size() >= 2 && (a[1] == "add" || a[1] == "set"))
        return host_edit(a, a[1] == "add");
    if (cmd == "host" && a.size() >= 2 && a[1] == "install") return host_install(a);
    if (cmd == "host" && a.size() >= 2 && a[1] == "fresh") return host_fresh(a);
    if (cmd == "group" && a.size() >= 2 && a[1] == "add") return group_add(a);
    if (cmd == "group" && a.size() >= 2 && a[1] == "set") return group_set(a);
    if (cmd == "storage") return storage_edit(a);
    // Must precede the next line, where task_add takes every other subcommand and would refuse
    // show as an unknown kind.
    if (cmd == "task" && a.size() >= 2 && a[1] == "show") return task_show(a);
    if (cmd == "task") return task_add(a);
    if (cmd == "fail") return fail_add(a);
    if (cmd == "requests") return requests(a);
    if (cmd == "package") return standin_admin_package(a);
    if (cmd == "ftp") return standin_admin_ftp(a);
    return admin_usage();
}

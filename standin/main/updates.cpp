// The package offer of the main role. The package is a set of properties (RELEAS, MAJOR, MINOR,
// FILE, HASH, SIZE, INFO, LEVEL, HASH_SHA256) sent back as the list-level properties of the
// answer; `package set` computes them from a file, `package override` replaces any of them
// with the values a test needs. The FTP servers are addresses in the order they were added.
// Both live in tables of the scene's database, created on first use.
#include "updates.h"

#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_file.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// Exit statuses of the admin commands. usage() and failed() print their message and return the
// matching status, so a command can report and leave in one statement.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;
// The main daemon's refusal when it has no package for the client.
constexpr int32_t kNoPackage = 5;

// Runs ahead of the queries in both handlers and both admin commands, so a request on a new
// database finds empty tables instead of a failing query. The second table is tried only when the
// first statement succeeded.
bool ensure_tables() {
    return db_exec(
               "CREATE TABLE IF NOT EXISTS package_props(name TEXT PRIMARY KEY, "
               "value TEXT NOT NULL)") &&
           db_exec(
               "CREATE TABLE IF NOT EXISTS ftp_servers(seq INTEGER PRIMARY KEY "
               "AUTOINCREMENT, address TEXT NOT NULL)");
}

int usage() {
    fprintf(stderr,
            "usage: standin admin --db FILE package set FILE MAJOR.MINOR-RELEASE [INFO=...] "
            "[LEVEL=n]\n"
            "       standin admin --db FILE package override NAME=VALUE...\n"
            "       standin admin --db FILE package clear\n"
            "       standin admin --db FILE ftp add ADDRESS | ftp clear\n");
    return kUsage;
}

int failed(const std::string& what) {
    fprintf(stderr, "standin admin: %s\n", what.c_str());
    return kFailed;
}

// The lowercase hex digest of a whole file, empty on failure.
std::string file_digest(const std::string& path, const char* algorithm) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!digest_filename(path.c_str(), md, &len, 0, algorithm)) return "";
    // Only the len bytes reported by the digest call are converted, not the whole buffer, which is
    // sized for the largest digest: sha1 fills 20 bytes and gives 40 characters.
    char* text = yb_convert_block2string(md, static_cast<int>(len));
    if (!text) return "";
    std::string out = text;
    yb_free(text);
    return out;
}

// The name is the primary key, so a second value replaces the first. An empty value deletes the
// row, and the client then gets no such property at all rather than an empty one.
bool set_prop(const std::string& name, const std::string& value) {
    if (value.empty()) return db_exec("DELETE FROM package_props WHERE name = ?", {name});
    return db_exec("INSERT OR REPLACE INTO package_props(name, value) VALUES(?, ?)", {name, value});
}

// Checks all arguments and reads the file before the transaction starts, so a mistyped option or
// an unreadable file leaves the stored package as it was.
int package_set(const std::vector<std::string>& a) {
    unsigned major = 0, minor = 0, release = 0;
    char tail = 0;
    // The trailing %c is there to catch leftovers: "7.2-15" converts three fields and passes,
    // "7.2-15b" also fills tail and gives 4, "7.2" gives 2, and the last two end in the usage
    // text.
    if (a.size() < 4 || sscanf(a[3].c_str(), "%u.%u-%u%c", &major, &minor, &release, &tail) != 3)
        return usage();
    const std::string& file = a[2];
    if (!yb_file_is_file(file.c_str())) return failed("no file " + file);
    const std::string sha1 = file_digest(file, "sha1");
    const std::string sha256 = file_digest(file, "sha256");
    FILE* f = fopen(file.c_str(), "rb");
    // Stays -1 when the file can't be opened or positioned, so the one test below covers these
    // cases too. An empty file has size 0 and is accepted.
    long long size = -1;
    if (f && fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (f) fclose(f);
    if (sha1.empty() || sha256.empty() || size < 0) return failed("can't read " + file);
    std::string info = "Kelno " + a[3], level = "1";
    // When an option is repeated, the last one counts. INFO= may be empty, which leaves the
    // property out through set_prop, while LEVEL= needs at least one character after its six, else
    // the usage text is shown.
    for (size_t i = 4; i < a.size(); ++i) {
        if (a[i].rfind("INFO=", 0) == 0)
            info = a[i].substr(5);
        else if (a[i].rfind("LEVEL=", 0) == 0 && a[i].size() > 6)
            level = a[i].substr(6);
        else
            return usage();
    }
    const size_t slash = file.find_last_of('/');
    DbTxn txn;
    // The old rows go first, so a property that only an override had added doesn't carry over into
    // the new package. The delete and the inserts share one transaction and are committed
    // together.
    if (!txn.ok() || !db_exec("DELETE FROM package_props")) return failed("can't write");
    const std::pair<const char*, std::string> props[] = {
        {"RELEAS", dec(release)},
        {"MAJOR", dec(major)},
        {"MINOR", dec(minor)},
        {"FILE", slash == std::string::npos ? file : file.substr(slash + 1)},
        {"HASH", sha1},
        {"SIZE", dec(size)},
        {"INFO", info},
        {"LEVEL", level},
        {"HASH_SHA256", sha256},
    };
    for (const auto& [name, value] : props)
        if (!set_prop(name, value)) return failed("can't write");
    return txn.commit() ? kOk : failed("can't write");
}

// Names are not compared with the known properties, so a test can add new ones. The arguments are
// checked while they are written: a malformed one returns before the commit is reached.
int package_override(const std::vector<std::string>& a) {
    if (a.size() < 3) return usage();
    DbTxn txn;
    if (!txn.ok()) return failed("can't write");
    for (size_t i = 2; i < a.size(); ++i) {
        // Splits at the first equals sign, so INFO=a=b stores "a=b" under INFO. An argument
        // without the sign, or with nothing before it, is refused.
        const size_t eq = a[i].find('=');
        if (eq == std::string::npos || eq == 0) return usage();
        if (!set_prop(a[i].substr(0, eq), a[i].substr(eq + 1))) return failed("can't write");
    }
    return txn.commit() ? kOk : failed("can't write");
}

int package_getinfo(PTRANS ptrans, int count, void** values, int* types, uint32_t) {
    yb_trans_args args{count, values, types};
    bool shape = count == 3;
    // The loop condition tests shape first, so types and values are read only when there are
    // exactly three arguments. The numbers themselves play no part in the answer.
    for (int i = 0; shape && i < 3; ++i) shape = types[i] == YB_UINT1 && values[i];
    if (!shape)
        return _yb_trans_senderror(ptrans, count != 3 ? TRANS_BAD_NB : TRANS_BAD_TYP,
                                   "PACKAGE_GETINFO takes three one-byte numbers");
    std::vector<DbRow> rows;
    if (!ensure_tables() ||
        !db_exec("SELECT name, value FROM package_props ORDER BY name", {}, &rows))
        return _yb_trans_senderror(ptrans, TRANS_ERROR, "State not readable");
    // An empty table is a normal state, answered with a code and a text; the transaction errors
    // are kept for bad arguments and for failures of the database or of memory.
    if (rows.empty()) return Answer().i4(kNoPackage).s("No package").send(ptrans);
    StandinList list(yb_list_newlist());
    if (!list) return _yb_trans_senderror(ptrans, TRANS_ERROR, "Out of memory");
    for (const DbRow& r : rows)
        yb_list_addlprop(list.get(), db_as_text(r[0]).c_str(), db_as_text(r[1]).c_str());
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(ptrans);
}

int ftp_get_list(PTRANS ptrans, int count, void** values, int* types, uint32_t) {
    yb_trans_args args{count, values, types};
    if (count != 0) return _yb_trans_senderror(ptrans, TRANS_BAD_NB, "FTP_GET_LIST takes nothing");
    std::vector<DbRow> rows;
    if (!ensure_tables() || !db_exec("SELECT address FROM ftp_servers ORDER BY seq", {}, &rows))
        return _yb_trans_senderror(ptrans, TRANS_ERROR, "State not readable");
    StandinList list(yb_list_newlist());
    PELEM last = nullptr;
    for (const DbRow& r : rows) {
        // A list that could not be made gives a null element here and takes the same error exit.
        // With no servers the loop never runs, hence the separate test after it; an existing but
        // empty list is sent with TRANS_OK.
        last = list ? yb_list_addelem(list.get(), last) : nullptr;
        if (!last || !yb_list_addprop(last, "FTP_IPADDR", db_as_text(r[0]).c_str()))
            return _yb_trans_senderror(ptrans, TRANS_ERROR, "Out of memory");
    }
    if (!list) return _yb_trans_senderror(ptrans, TRANS_ERROR, "Out of memory");
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(ptrans);
}

}  // namespace

void standin_register_update_transactions(void) {
    standin_add("PACKAGE_GETINFO", package_getinfo);
    standin_add("FTP_GET_LIST", ftp_get_list);
}

int standin_admin_package(const std::vector<std::string>& a) {
    if (!ensure_tables()) return failed("can't open the package tables");
    if (a.size() >= 2 && a[1] == "set") return package_set(a);
    if (a.size() >= 2 && a[1] == "override") return package_override(a);
    // The size is tested before a[1] is read, and an extra word after clear leads to the usage
    // text. After a clear, PACKAGE_GETINFO answers kNoPackage.
    if (a.size() == 2 && a[1] == "clear")
        return db_exec("DELETE FROM package_props") ? kOk : failed("can't write");
    return usage();
}

int standin_admin_ftp(const std::vector<std::string>& a) {
    if (!ensure_tables()) return failed("can't open the ftp table");
    // The address is stored as typed, and the table has no uniqueness rule for it, so adding the
    // same one twice lists it twice.
    if (a.size() == 3 && a[1] == "add" && !a[2].empty())
        return db_exec("INSERT INTO ftp_servers(address) VALUES(?)", {a[2]})
                   ? kOk
                   : failed("can't write");
    if (a.size() == 2 && a[1] == "clear")
        return db_exec("DELETE FROM ftp_servers") ? kOk : failed("can't write");
    return usage();
}

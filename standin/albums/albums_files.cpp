// The files of an album as a subscriber sees them, served on "serv_transmaster" v1 by the
// group role: ALBUM_LIST_FILES lists them in rows of a chosen size, ALBUM_RCV_FILES records an
// order to send one of them to one of the user's hosts. Both need a user's login (a session
// without a certificate) in the album's group and an album that user may read: its owner, or
// anyone the album's rights let read (standin_album_right).
//
// A file's SHAREFILE_ID is the row id of its album_files row; `standin admin album file`
// adds one and prints it.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// The most files one row may carry.
constexpr int32_t kMaxBatch = 1000;

void files_schema() {
    db_exec("CREATE TABLE IF NOT EXISTS album_send_orders(seq INTEGER PRIMARY KEY, "
            "album INTEGER NOT NULL, host INTEGER NOT NULL, sharefile INTEGER NOT NULL)");
}

// The user id of a user's session that may act in group, else 0 with the refusal sent.
uint32_t member(PTRANS t, uint32_t cert, uint32_t group, const char** email, int* answered) {
    *email = standin_session_user(t, cert);
    if (!*email) {
        *answered = refuse(t, "A user's login is needed");
        return 0;
    }
    const uint32_t uid = standin_user_id(*email);
    if (!uid || db_int("SELECT COUNT(*) FROM group_users WHERE grp = ? AND user = ?",
                       {static_cast<int64_t>(group), static_cast<int64_t>(uid)}, 0) == 0) {
        *answered = refuse(t, "Invalid user");
        return 0;
    }
    return uid;
}

// Whether user may read album of group: its owner, or a user its rights let read. False for
// an album of another group.
bool readable(int64_t album, uint32_t group, uint32_t user) {
    std::vector<DbRow> rows;
    db_exec("SELECT owner FROM albums WHERE id = ? AND grp = ?",
            {album, static_cast<int64_t>(group)}, &rows);
    if (rows.empty()) return false;
    if (db_as_int(rows[0][0]) == user) return true;
    return standin_album_right(album, user, "readable") == "1";
}

int album_list_files(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0;
    int32_t batch = 0;
    const bool ok = count == 3 && arg_u4(count, values, types, 0, &group) &&
                    arg_u4(count, values, types, 1, &album) &&
                    arg_i4(count, values, types, 2, &batch);
    if (!ok) return refuse(t, "ALBUM_LIST_FILES takes a group, an album and a batch size");
    if (batch < 1 || batch > kMaxBatch) return refuse(t, "Bad batch size");
    const char* email = nullptr;
    int answered = 0;
    const uint32_t uid = member(t, cert, group, &email, &answered);
    if (!uid) return answered;
    if (!readable(album, group, uid)) return refuse(t, "Album not readable");
    std::vector<DbRow> rows;
    db_exec("SELECT f.rowid, f.filename, f.size, f.dirname, p.pathname FROM album_files f "
            "JOIN album_packs p ON p.id = f.pack WHERE p.album = ? ORDER BY f.pack, f.seq",
            {static_cast<int64_t>(album)}, &rows);
    size_t next = 0;
    do {
        StandinList list(yb_list_newlist());
        if (!list) return refuse(t, "Out of memory");
        for (int32_t n = 0; n < batch && next < rows.size(); ++n, ++next) {
            const DbRow& r = rows[next];
            PELEM e = yb_list_addelem(list.get(), nullptr);
            if (!e) return refuse(t, "Out of memory");
            yb_list_addprop(e, "SHAREFILE_ID", db_as_text(r[0]).c_str());
            yb_list_addprop(e, "SHAREFILE_FILENAME", db_as_text(r[1]).c_str());
            yb_list_addprop(e, "SHAREFILE_FILESIZE", db_as_text(r[2]).c_str());
            yb_list_addprop(e, "SHAREFILE_DIRNAME", db_as_text(r[3]).c_str());
            yb_list_addprop(e, "ALBUMPACK_PATHNAME", db_as_text(r[4]).c_str());
        }
        const int last = next >= rows.size() ? 1 : 0;
        if (!Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t, last)) return 0;
    } while (next < rows.size());
    return 1;
}

// The decimal list property name of l as a positive 32-bit number; false otherwise.
bool list_u32(yb_list* l, const char* name, uint32_t* out) {
    const char* v = yb_list_getlprop(l, name);
    return v && parse_u32(v, out) && *out != 0;
}

int album_rcv_files(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    yb_list* l = arg_list(count, values, types, 0);
    uint32_t album = 0, host = 0, group = 0, file = 0;
    const bool ok = count == 1 && l && list_u32(l, "ALBUMID", &album) &&
                    list_u32(l, "HOSTID", &host) && list_u32(l, "GROUPID", &group) && l->phead &&
                    !l->phead->pnext && parse_u32(yb_list_getprop(l->phead, "SHAREFILE_ID"), &file);
    if (!ok)
        return refuse(t, "ALBUM_RCV_FILES takes ALBUMID, HOSTID, GROUPID and one SHAREFILE_ID");
    const char* email = nullptr;
    int answered = 0;
    const uint32_t uid = member(t, cert, group, &email, &answered);
    if (!uid) return answered;
    if (!readable(album, group, uid)) return refuse(t, "Album not readable");
    if (db_host_setting(host, "USER") != email) return refuse(t, "Not a host of the user");
    if (db_int("SELECT COUNT(*) FROM album_files f JOIN album_packs p ON p.id = f.pack "
               "WHERE f.rowid = ? AND p.album = ?",
               {static_cast<int64_t>(file), static_cast<int64_t>(album)}, 0) == 0)
        return refuse(t, "Unknown file");
    if (!db_exec("INSERT INTO album_send_orders(album, host, sharefile) VALUES(?, ?, ?)",
                 {static_cast<int64_t>(album), static_cast<int64_t>(host),
                  static_cast<int64_t>(file)}))
        return refuse(t, "State not writable");
    return Answer().i4(TRANS_OK).s("ok").send(t);
}

int failed(const std::string& what) {
    fprintf(stderr, "standin admin: %s\n", what.c_str());
    return 1;
}

int usage() {
    fprintf(stderr, "usage: standin admin --db FILE album file ALBUM PACK NAME=... DIR=... "
                    "SIZE=...\n");
    return 2;
}

// album file ALBUM PACK NAME=... DIR=... SIZE=...: prints the file's SHAREFILE_ID. The
// album's file count and size follow.
int album_file(const std::vector<std::string>& a) {
    uint32_t album = 0, pack = 0;
    if (a.size() != 7 || !parse_u32(a[2].c_str(), &album) || !parse_u32(a[3].c_str(), &pack))
        return usage();
    std::string name, dir;
    int64_t size = -1;
    for (size_t i = 4; i < a.size(); ++i) {
        if (a[i].rfind("NAME=", 0) == 0)
            name = a[i].substr(5);
        else if (a[i].rfind("DIR=", 0) == 0)
            dir = a[i].substr(4);
        else if (a[i].rfind("SIZE=", 0) != 0 || !parse_i64(a[i].c_str() + 5, &size) || size < 0)
            return usage();
    }
    if (name.empty() || dir.empty() || size < 0) return usage();
    DbTxn txn;
    if (!txn.ok()) return failed("database busy");
    if (!db_int("SELECT COUNT(*) FROM album_packs WHERE id = ? AND album = ?",
                {static_cast<int64_t>(pack), static_cast<int64_t>(album)}, 0))
        return failed("no pack " + a[3] + " in album " + a[2]);
    const int64_t seq =
        db_int("SELECT COALESCE(MAX(seq) + 1, 0) FROM album_files WHERE pack = ?",
               {static_cast<int64_t>(pack)}, 0);
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + name;
    if (!db_exec("INSERT INTO album_files(pack, seq, filename, dirname, size, mtime, checksum, "
                 "pathname) VALUES(?, ?, ?, ?, ?, 0, '', ?)",
                 {static_cast<int64_t>(pack), seq, name, dir, size, path}))
        return failed("can't add the file");
    const int64_t id = db_last_id();
    db_exec("UPDATE albums SET nbfiles = (SELECT COUNT(*) FROM album_files f JOIN album_packs p "
            "ON f.pack = p.id WHERE p.album = albums.id), size = (SELECT COALESCE(SUM(f.size), 0) "
            "FROM album_files f JOIN album_packs p ON f.pack = p.id WHERE p.album = albums.id) "
            "WHERE id = ?",
            {static_cast<int64_t>(album)});
    if (!txn.commit()) return failed("can't store the file");
    printf("%lld\n", static_cast<long long>(id));
    return 0;
}

}  // namespace

void standin_register_album_files(void) {
    files_schema();
    standin_add("ALBUM_LIST_FILES", album_list_files);
    standin_add("ALBUM_RCV_FILES", album_rcv_files);
}

bool standin_admin_album_files(const std::vector<std::string>& a, int* status) {
    if (a.size() < 2 || a[0] != "album" || a[1] != "file") return false;
    files_schema();
    *status = album_file(a);
    return true;
}

void standin_album_show_files(int64_t album) {
    files_schema();
    db_print_query("RCV", "SELECT host, sharefile FROM album_send_orders WHERE album = ? ORDER BY seq",
                   {album});
}

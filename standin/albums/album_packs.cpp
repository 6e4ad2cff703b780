// The group daemon's album description and album saving: ALBUM_GETINFO gives an album's
// settings and its packs (the sources of the album on its members' hosts); ALBUM_MODIFY in its
// full form changes the settings and adds and removes packs.
//
// Checks: the owner may read and change the album; on a collaborative album the other members
// of the group may read it and add or remove packs of their own hosts. Nobody registers a
// folder of a host that is not his. A refused request changes nothing.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "album_access.h"
#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"

namespace {

// Describes an album with its packs on request and applies a combined change of its settings and
// packs. Both handlers decode their arguments, let standin_album_group_user name the caller, load
// the album through read_album and judge by its owner and agroup values what the caller may do. A
// change is first parsed whole into a Change without touching the database, then checked inside
// one transaction and written last, so a bad request is refused before the first write. The album
// row carries totals over its packs' files, so recount has to follow the removals and precede the
// commit.
std::string prop(yb_elem* e, const char* name) {
    const char* v = yb_list_getprop(e, name);
    return v ? v : "";
}

// The album's columns read by both transactions; false when the group has no such album.
struct Album {
    int64_t owner = 0;
    // The options stay the text that was stored, because ALBUM_MODIFY writes what it is sent:
    // agroup is "0" by default and may later be "2". collaborative() takes "1" alone as yes.
    std::string name, comment, active, autosync, agroup, photo;
    bool collaborative() const { return agroup == "1"; }
};

// Filters on the group as well as the id, so an album of another group is answered like one that
// does not exist. *out is untouched when the result is false.
bool read_album(uint32_t group, uint32_t album, Album* out) {
    std::vector<DbRow> rows;
    // The columns are read by position and must follow the member order of Album: owner is r[0],
    // name r[1], on to photo r[6].
    db_exec("SELECT owner, name, comment, active, autosync, agroup, COALESCE(photo, '') FROM albums "
            "WHERE id = ? AND grp = ?",
            {static_cast<int64_t>(album), static_cast<int64_t>(group)}, &rows);
    if (rows.empty()) return false;
    const DbRow& r = rows[0];
    *out = Album{db_as_int(r[0]), db_as_text(r[1]), db_as_text(r[2]), db_as_text(r[3]),
                 db_as_text(r[4]), db_as_text(r[5]), db_as_text(r[6])};
    return true;
}

// The pseudonym of the user of host (else the user's login), empty when unknown.
std::string host_user_name(int64_t host) {
    // USER holds an e-mail, which is the key into both tables below. A host without one ends here,
    // and the answer then carries no USERNAME.
    const std::string email = db_host_setting(static_cast<uint32_t>(host), "USER");
    if (email.empty()) return "";
    std::string pseudo = db_text("SELECT pseudo FROM user_profiles WHERE email = ?", {email}, "");
    if (pseudo.empty()) pseudo = db_text("SELECT COALESCE(login, '') FROM users WHERE email = ?", {email}, "");
    return pseudo;
}

// The stand-in's unset option ("0", the default of `album add`) is answered as "no".
std::string option(const std::string& v) {
    // "1" stays "1", while "0", "2" and empty text give "2". ALBUM_LIST sends the stored text
    // unconverted, so autosync "0" reads "2" here and "0" there.
    return v == "1" ? "1" : "2";
}

}  // namespace

int standin_album_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, album = 0;
    const bool ok = count == 2 && arg_u4(count, values, types, 0, &group) &&
                    arg_u4(count, values, types, 1, &album);
    if (!ok) return standin_album_refuse(t, "ALBUM_GETINFO takes a group and an album");
    int answered = 0;
    const uint32_t uid = standin_album_group_user(t, cert, group, &answered);
    // A uid of 0 means that a refusal has already been sent; answered holds its result, and
    // sending a second answer would break the one answer per request.
    if (!uid) return answered;
    Album a;
    if (!read_album(group, album, &a)) return standin_album_refuse(t, "Unknown album");
    if (a.owner != uid && !a.collaborative()) return standin_album_refuse(t, "Not the owner");
    StandinList list(yb_list_newlist());
    if (!list) return standin_album_refuse(t, "Out of memory");
    yb_list_addlprop(list.get(), "ALBUM_NAME", a.name.c_str());
    yb_list_addlprop(list.get(), "ALBUM_COMMENT", a.comment.c_str());
    yb_list_addlprop(list.get(), "ALBUM_ACTIVE", a.active.c_str());
    yb_list_addlprop(list.get(), "ALBUM_AUTOSYNC", option(a.autosync).c_str());
    yb_list_addlprop(list.get(), "ALBUM_AGROUP", option(a.agroup).c_str());
    if (!a.photo.empty()) yb_list_addlprop(list.get(), "PHOTO", a.photo.c_str());
    std::vector<DbRow> rows;
    // COALESCE makes a null name and an empty one alike, so both lead to the lookup by host below.
    db_exec("SELECT id, host, pathname, COALESCE(param, ''), COALESCE(username, ''), COALESCE(hostname, '') "
            "FROM album_packs WHERE album = ? ORDER BY id",
            {static_cast<int64_t>(album)}, &rows);
    const std::string album_text = std::to_string(album);
    for (const DbRow& r : rows) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return standin_album_refuse(t, "Out of memory");
        const int64_t host = db_as_int(r[1]);
        std::string user = db_as_text(r[4]), hostname = db_as_text(r[5]);
        // Names stored with the pack win. The others are looked up at each request, so a changed
        // host setting shows without an update of the pack rows.
        if (user.empty()) user = host_user_name(host);
        if (hostname.empty()) hostname = db_host_setting(static_cast<uint32_t>(host), "HOSTNAME");
        yb_list_addprop(e, "ALBUMPACK_ID", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "ALBUMPACK_ALBUMID", album_text.c_str());
        yb_list_addprop(e, "ALBUMPACK_HOSTID", db_as_text(r[1]).c_str());
        yb_list_addprop(e, "ALBUMPACK_PATHNAME", db_as_text(r[2]).c_str());
        if (!db_as_text(r[3]).empty()) yb_list_addprop(e, "ALBUMPACK_PARAM", db_as_text(r[3]).c_str());
        if (!user.empty()) yb_list_addprop(e, "USERNAME", user.c_str());
        if (!hostname.empty()) yb_list_addprop(e, "HOSTNAME", hostname.c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

namespace {

// What a full ALBUM_MODIFY asks, read before anything is checked or written.
struct NewPack {
    std::string pathname, param;
    int64_t host = 0;
};
// A non-empty error means the other members may be half filled and must not be applied.
struct Change {
    std::vector<std::pair<const char*, std::string>> settings;  // column, value
    std::string mgt_host;
    std::vector<NewPack> added;
    std::vector<int64_t> removed;
    std::string error;
};

// Refuses 0 along with text that is no 32-bit number: "7" gives 7, "0" gives false. That leaves 0
// free to mean "no such row" in later lookups.
bool whole_number(const std::string& s, int64_t* out) {
    uint32_t v = 0;
    if (!parse_u32(s.c_str(), &v) || v == 0) return false;
    *out = v;
    return true;
}

Change read_change(yb_list* l, uint32_t album) {
    Change c;
    static const struct {
        const char* prop;
        const char* column;
    } kSettings[] = {{"ALBUM_NAME", "name"},         {"ALBUM_COMMENT", "comment"}, {"ALBUM_PHOTO", "photo"},
                     {"ALBUM_ACTIVE", "active"},     {"ALBUM_AUTOSYNC", "autosync"},
                     {"ALBUM_AGROUP", "agroup"}};
    for (const auto& s : kSettings)
        if (const char* v = yb_list_getlprop(l, s.prop)) c.settings.emplace_back(s.column, v);
    // A missing name keeps the stored one, an empty name is refused. An error set here also keeps
    // the loop below from starting.
    for (const auto& [column, value] : c.settings)
        if (!strcmp(column, "name") && value.empty()) c.error = "An album needs a name";
    if (const char* v = yb_list_getlprop(l, "ALBUMMGT_HOSTID")) c.mgt_host = v;
    for (yb_elem* e = l->phead; e && c.error.empty(); e = e->pnext) {
        const char* id = yb_list_getprop(e, "ALBUMPACK_ID");
        int64_t n = 0;
        // An element with an id speaks of an existing pack and has an effect only with REMOVE "1";
        // a list that merely repeats known packs leaves them alone. An element without an id is a
        // new pack.
        if (id) {
            if (!whole_number(id, &n)) c.error = "Bad ALBUMPACK_ID";
            else if (prop(e, "REMOVE") == "1") c.removed.push_back(n);
            continue;
        }
        NewPack p{prop(e, "ALBUMPACK_PATHNAME"), prop(e, "ALBUMPACK_PARAM"), 0};
        // Optional, hence the pointer: null passes. When given, the text must equal the decimal
        // form of the album, so "07" does not match album 7.
        const char* owner_album = yb_list_getprop(e, "ALBUMPACK_ALBUMID");
        if (p.pathname.empty() || !whole_number(prop(e, "ALBUMPACK_HOSTID"), &p.host))
            c.error = "A new pack needs ALBUMPACK_PATHNAME and ALBUMPACK_HOSTID";
        else if (owner_album && std::string(owner_album) != std::to_string(album))
            c.error = "The pack is for another album";
        else
            c.added.push_back(p);
    }
    return c;
}

// The album's file count and size after packs went.
void recount(int64_t album) {
    // Counts afresh instead of subtracting what was removed: files of 100 and 250 bytes left give
    // nbfiles 2 and size 350. SUM over no rows is null, and COALESCE turns that into the 0 that
    // the NOT NULL column needs.
    db_exec("UPDATE albums SET nbfiles = (SELECT COUNT(*) FROM album_files f JOIN album_packs p ON f.pack = p.id "
            "WHERE p.album = albums.id), size = (SELECT COALESCE(SUM(f.size), 0) FROM album_files f JOIN "
            "album_packs p ON f.pack = p.id WHERE p.album = albums.id) WHERE id = ?",
            {album});
}

}  // namespace

int standin_album_modify_full(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t group = 0, album = 0, user = 0;
    yb_list* l = arg_list(count, values, types, 3);
    const bool ok = count == 4 && arg_u4(count, values, types, 0, &group) &&
                    arg_u4(count, values, types, 1, &album) && arg_u4(count, values, types, 2, &user) && l;
    Change c;
    if (ok) c = read_change(l, album);
    if (!ok) return standin_album_refuse(t, "ALBUM_MODIFY takes a group, an album, a user and a list");
    int answered = 0;
    const uint32_t uid = standin_album_group_user(t, cert, group, &answered);
    if (!uid) return answered;
    if (uid != user) return standin_album_refuse(t, "Invalid user");
    if (!c.error.empty()) return standin_album_refuse(t, c.error);
    // Opened before the album is read, so that the owner and agroup values on which the checks
    // rest still hold when the writes come.
    DbTxn txn;
    if (!txn.ok()) return standin_album_refuse(t, "State not writable");
    Album a;
    if (!read_album(group, album, &a)) return standin_album_refuse(t, "Unknown album");
    const bool owner = a.owner == uid;
    if (!owner && !a.collaborative()) return standin_album_refuse(t, "Not the owner");
    // The album's settings are the owner's: a member's copy of them is not taken.
    int64_t mgt = 0;
    if (owner && !c.mgt_host.empty() && (!whole_number(c.mgt_host, &mgt) || !standin_host_of_user(mgt, uid)))
        return standin_album_refuse(t, "ALBUMMGT_HOSTID is not a host of yours");
    for (const NewPack& p : c.added)
        if (!standin_host_of_user(p.host, uid))
            return standin_album_refuse(t, "The pack's host is not a host of yours");
    // The lookup's default 0 marks a pack that is not in this album, as stored hosts are above 0.
    // The owner may remove a pack on someone else's host, another member just those on his own
    // hosts.
    for (int64_t pack : c.removed) {
        const int64_t host = db_int("SELECT host FROM album_packs WHERE id = ? AND album = ?",
                                    {pack, static_cast<int64_t>(album)}, 0);
        if (!host) return standin_album_refuse(t, "Unknown album pack");
        if (!owner && !standin_host_of_user(host, uid)) return standin_album_refuse(t, "Not your album pack");
    }
    if (owner) {
        for (const auto& [column, value] : c.settings) {
            // Column names come from the fixed table of read_change.
            const std::string sql = std::string("UPDATE albums SET ") + column + " = ? WHERE id = ?";
            db_exec(sql.c_str(), {value, static_cast<int64_t>(album)});
        }
    }
    // Files are tied to an album through their pack id alone, so they go with the pack; SQLite may
    // give a freed id to a later pack, which would inherit them. An id listed twice passes the
    // checks, and its second round deletes nothing.
    for (int64_t pack : c.removed) {
        db_exec("DELETE FROM album_files WHERE pack = ?", {pack});
        db_exec("DELETE FROM album_packs WHERE id = ?", {pack});
    }
    for (const NewPack& p : c.added) {
        // An empty parameter is stored as null, the same as a pack that was given none.
        DbValue param = nullptr;
        if (!p.param.empty()) param = p.param;
        db_exec("INSERT INTO album_packs(album, pathname, host, param) VALUES(?, ?, ?, ?)",
                {static_cast<int64_t>(album), p.pathname, p.host, param});
    }
    recount(album);
    db_exec("UPDATE albums SET updated = ? WHERE id = ?",
            {static_cast<int64_t>(time(nullptr)), static_cast<int64_t>(album)});
    if (!txn.commit()) return standin_album_refuse(t, "State not writable");
    return Answer().i4(TRANS_OK).i4(0).s("ok").send(t);
}

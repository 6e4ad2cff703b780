// The group daemon's storage-device service on "serv_transmaster" v1: the catalogue of device
// types, manufacturers and models (with the models' default connection settings) and the
// devices of each user, with the host each one is attached to.
//
// Every transaction needs a user's login (a session without a certificate) and speaks only of
// that user's devices and hosts. Answers are (i4 0, result, s "ok") or (i4 5, s text).
// DEV_ATTACH names no host: the device goes to the host of a verified certificate when the
// caller has one, else to the host id of the connection header, and only when that host
// belongs to the logged-in user.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_sess.h"

namespace {


// The connection options of a device, as the device list and the device record name them,
// with the model's column of each default.
struct Option {
    const char* prop;
    const char* model_prop;
    const char* column;
};
// The order matters: dev_create pairs entry i with column i of its SELECT, and model_add fills
// cols[i] for the i-th option column of its INSERT. A new option has to take the same place in all
// three.
constexpr Option kOptions[] = {
    {"LOGIN", "DEVMODEL_LOGIN", "login"},          {"PASSWD", "DEVMODEL_PASSWD", "passwd"},
    {"IP", "DEVMODEL_IP", "ip"},                   {"PORT", "DEVMODEL_PORT", "port"},
    {"ROOT_PATH", "DEVMODEL_ROOT_PATH", "root_path"}, {"PROTOCOL", "DEVMODEL_PROTOCOL", "protocol"},
};

// The tables, and the default catalogue the first time: types 1-5, one manufacturer of each
// and one FTP model of each manufacturer.
void device_schema() {
    // The key (device, name) of device_options allows one value per option. INSERT OR REPLACE
    // relies on it to overwrite a value, and INSERT OR IGNORE to leave one alone.
    static const char* const kTables[] = {
        "CREATE TABLE IF NOT EXISTS dev_types(id INTEGER PRIMARY KEY, title TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS dev_manufacturers(id INTEGER PRIMARY KEY, "
        "type INTEGER NOT NULL, name TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS dev_models(id INTEGER PRIMARY KEY, "
        "manufacturer INTEGER NOT NULL, name TEXT NOT NULL, login TEXT, passwd TEXT, ip TEXT, "
        "port TEXT, root_path TEXT, protocol TEXT)",
        "CREATE TABLE IF NOT EXISTS dev_catalogue_defaults(done INTEGER PRIMARY KEY)",
        "CREATE TABLE IF NOT EXISTS devices(id INTEGER PRIMARY KEY, user INTEGER NOT NULL, "
        "name TEXT NOT NULL, model INTEGER NOT NULL, attached INTEGER)",
        "CREATE TABLE IF NOT EXISTS device_options(device INTEGER NOT NULL, name TEXT NOT NULL, "
        "value TEXT NOT NULL, PRIMARY KEY(device, name))",
    };
    for (const char* sql : kTables) db_exec(sql);
    // Seeded once: looked at first without the writers' lock, which every process would
    // otherwise take at its start (an admin command's read waiting behind a busy writer).
    if (db_int("SELECT COUNT(*) FROM dev_catalogue_defaults", {}, 0) > 0) return;
    // The count is taken again inside the transaction, because another process may have seeded the
    // catalogue since the first look.
    DbTxn txn;
    if (!txn.ok() || db_int("SELECT COUNT(*) FROM dev_catalogue_defaults", {}, 0) > 0) return;
    const char* const kTitles[] = {"Storage device", "Hard disk", "Online storage",
                                   "Media device", "FTP server"};
    // One round fills all three tables under the same id: i = 3 gives the type "Online storage",
    // "Maker 3" of type 3 and "Model 3" of maker 3. OR IGNORE keeps a row that already has the id.
    for (int64_t i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        db_exec("INSERT OR IGNORE INTO dev_types(id, title) VALUES(?, ?)",
                {i, std::string(kTitles[i - 1])});
        db_exec("INSERT OR IGNORE INTO dev_manufacturers(id, type, name) VALUES(?, ?, ?)",
                {i, i, "Maker " + n});
        db_exec("INSERT OR IGNORE INTO dev_models(id, manufacturer, name, login, passwd, ip, port, "
                "root_path, protocol) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {i, i, "Model " + n, std::string("admin"), std::string("factory" + n),
                 "192.168.1." + n, std::string("21"), std::string("/share"), std::string("1")});
    }
    // The marker is committed together with the rows it speaks for, so it can't be there without
    // them. Once it is, catalogue rows that are later changed or deleted are not seeded again.
    db_exec("INSERT INTO dev_catalogue_defaults(done) VALUES(1)");
    txn.commit();
}

// The session's user id, or 0 with the refusal sent.
uint32_t session_user(PTRANS t, uint32_t cert, int* answered) {
    const char* email = standin_session_user(t, cert);
    uint32_t uid = email ? standin_user_id(email) : 0;
    // The refusal has already gone out when 0 is returned, so the caller must return *answered at
    // once and send nothing more.
    if (!uid) *answered = refuse(t, "A user's login is needed");
    return uid;
}

// Ownership goes through the owner's email: the host's USER setting is turned into a user id and
// compared with uid. Host 0 and a host without an owner are turned down before the query. An email
// with no account gives 0, which matches no logged-in user, as handlers stop when session_user
// returns 0.
bool host_of_user(uint32_t host, uint32_t uid) {
    if (!host) return false;
    const std::string owner = db_host_setting(host, "USER");
    return !owner.empty() &&
           db_int("SELECT id FROM users WHERE email = ?", {owner}, 0) == static_cast<int64_t>(uid);
}

// Another user's device and an id that doesn't exist give the same false, so the caller's "Unknown
// device" doesn't tell which it was.
bool device_of_user(uint32_t dev, uint32_t uid) {
    return db_int("SELECT COUNT(*) FROM devices WHERE id = ? AND user = ?",
                  {static_cast<int64_t>(dev), static_cast<int64_t>(uid)}, 0) > 0;
}

// The type of a model (through its manufacturer), -1 for an unknown model.
int64_t model_type(int64_t model) {
    // The inner join also gives -1 for a model whose manufacturer row is missing. Type 0 can be a
    // real result, so callers test for less than zero.
    return db_int("SELECT m.type FROM dev_models d JOIN dev_manufacturers m ON m.id = "
                  "d.manufacturer WHERE d.id = ?",
                  {model}, -1);
}

// An absent property arrives as a null pointer and counts as no number, so callers can test
// presence and validity in one call.
bool text_u32(const char* s, uint32_t* out) {
    return s && parse_u32(s, out);
}

// A catalogue list: one element per row of sql, its columns given the property names in
// order (a null column left out).
int catalogue(PTRANS t, int count, void** values, int* types, uint32_t cert, const char* name,
              const char* sql, std::initializer_list<const char*> props) {
    // Once dispatch has called a handler it no longer frees the arguments; this object takes
    // charge of them until the function returns.
    yb_trans_args args{count, values, types};
    int answered = 0;
    if (!session_user(t, cert, &answered)) return answered;
    if (count) return refuse(t, std::string(name) + " takes no argument");
    std::vector<DbRow> rows;
    db_exec(sql, {}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return refuse(t, "Out of memory");
        size_t i = 0;
        // Names and columns pair up by position. i moves on for a null column too, so a value left
        // out doesn't shift the later names. The query must select at least as many columns as
        // there are names.
        for (const char* prop : props) {
            if (!db_is_null(r[i])) yb_list_addprop(e, prop, db_as_text(r[i]).c_str());
            ++i;
        }
    }
    // Answer keeps only the list's pointer, so list has to stay in scope until send returns.
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

int category_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    return catalogue(t, count, values, types, cert, "DEV_CATEGORY_LIST",
                     "SELECT id, title FROM dev_types ORDER BY id", {"TYPE", "TITLE"});
}

int manufacturer_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    return catalogue(t, count, values, types, cert, "DEV_MANUFACTURER_LIST",
                     "SELECT id, type, name FROM dev_manufacturers ORDER BY id",
                     {"MANUFACTURER", "TYPEID", "NAME"});
}

int model_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    // Nine columns stand against nine names in the same order, the manufacturer being third in
    // both. A column added here needs its name at the same place.
    return catalogue(t, count, values, types, cert, "DEV_MODEL_LIST",
                     "SELECT id, name, manufacturer, login, passwd, ip, port, root_path, protocol "
                     "FROM dev_models ORDER BY id",
                     {"DEVMODEL_ID", "DEVMODEL_NAME", "DEVMODEL_MANUFACTURERID", "DEVMODEL_LOGIN",
                      "DEVMODEL_PASSWD", "DEVMODEL_IP", "DEVMODEL_PORT", "DEVMODEL_ROOT_PATH",
                      "DEVMODEL_PROTOCOL"});
}

// The device's element of DEV_LIST_PER_USER.
bool add_device(PLIST list, const DbRow& r) {
    // The row must hold the six columns of list_per_user's query in order: id, name, model, type,
    // type title, attached host.
    PELEM e = yb_list_addelem(list, nullptr);
    if (!e) return false;
    yb_list_addprop(e, "DEVID", db_as_text(r[0]).c_str());
    yb_list_addprop(e, "HOSTNAME", db_as_text(r[1]).c_str());
    yb_list_addprop(e, "MODELID", db_as_text(r[2]).c_str());
    if (!db_is_null(r[3])) yb_list_addprop(e, "TYPE", db_as_text(r[3]).c_str());
    if (!db_is_null(r[4])) yb_list_addprop(e, "TITLE", db_as_text(r[4]).c_str());
    // An unattached device has a null here and gets neither host property. An attached one always
    // gets the id, but the name only if the host has a HOSTNAME setting.
    if (!db_is_null(r[5])) {
        const uint32_t host = static_cast<uint32_t>(db_as_int(r[5]));
        yb_list_addprop(e, "ATTACHED_HOSTID", dec(host).c_str());
        const std::string name = db_host_setting(host, "HOSTNAME");
        if (!name.empty()) yb_list_addprop(e, "ATTACHED_HOSTNAME", name.c_str());
    }
    std::vector<DbRow> opts;
    db_exec("SELECT name, value FROM device_options WHERE device = ? ORDER BY name", {r[0]},
            &opts);
    // Options go in under their stored names, so LOGIN or PORT stands beside DEVID as a plain
    // property of the same element.
    for (const DbRow& o : opts)
        yb_list_addprop(e, db_as_text(o[0]).c_str(), db_as_text(o[1]).c_str());
    return true;
}

int list_per_user(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t asked = 0;
    // The shape of the arguments is noted here but reported only after the login check, so a
    // session without a login is told about that first.
    const bool ok = count == 1 && arg_u4(count, values, types, 0, &asked);
    int answered = 0;
    const uint32_t uid = session_user(t, cert, &answered);
    if (!uid) return answered;
    if (!ok) return refuse(t, "DEV_LIST_PER_USER takes one user id");
    if (asked != uid) return refuse(t, "Not your account");
    std::vector<DbRow> rows;
    // The left joins keep a device in the list when its model, manufacturer or type has no
    // catalogue row; it then comes without TYPE or TITLE. Inner joins would drop it from its
    // owner's view.
    db_exec("SELECT d.id, d.name, d.model, m.type, ty.title, d.attached FROM devices d "
            "LEFT JOIN dev_models dm ON dm.id = d.model "
            "LEFT JOIN dev_manufacturers m ON m.id = dm.manufacturer "
            "LEFT JOIN dev_types ty ON ty.id = m.type WHERE d.user = ? ORDER BY d.id",
            {static_cast<int64_t>(uid)}, &rows);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const DbRow& r : rows)
        if (!add_device(list.get(), r)) return refuse(t, "Out of memory");
    return Answer().i4(TRANS_OK).list(list.get()).s("ok").send(t);
}

// The device record's properties checked against the catalogue and the user's hosts; the
// refusal text in *err. A model needs a TYPEID that agrees with it.
bool check_record(PLIST rec, uint32_t uid, bool creating, std::string* err) {
    // HOSTNAME carries the device's own name here, not that of the host it is attached to. On
    // creation the name and model are required; on a change an absent property means "leave as it
    // is", though a name that is present may not be empty. Each refusal uses the comma operator to
    // set *err and return false in one statement.
    const char* name = yb_list_getlprop(rec, "HOSTNAME");
    const char* model = yb_list_getlprop(rec, "MODELID");
    const char* type = yb_list_getlprop(rec, "TYPEID");
    const char* host = yb_list_getlprop(rec, "ATTACHED_HOSTID");
    uint32_t v = 0;
    if (creating && (!name || !*name)) return *err = "The device needs a name", false;
    if (name && !*name) return *err = "The device needs a name", false;
    if (creating && !model) return *err = "The device needs a model", false;
    if (model) {
        uint32_t tv = 0;
        if (!text_u32(model, &v) || model_type(v) < 0) return *err = "Unknown model", false;
        // With the default catalogue, MODELID 3 passes with TYPEID 3 and is refused with TYPEID 4
        // or with none. A TYPEID that comes without a MODELID is not looked at.
        if (!text_u32(type, &tv) || model_type(v) != tv)
            return *err = "The type does not match the model", false;
    }
    // "0" parses but host_of_user turns it down, so a record can't be used to detach a device;
    // DEV_DETACH does that.
    if (host && (!text_u32(host, &v) || !host_of_user(v, uid)))
        return *err = "Unknown host", false;
    return true;
}

// Writes the record's present properties onto the device.
void store_record(int64_t dev, PLIST rec) {
    // The record must have passed check_record, as nothing is checked against the catalogue or the
    // user here. TYPEID is not written, because the type follows from the model.
    if (const char* name = yb_list_getlprop(rec, "HOSTNAME"))
        db_exec("UPDATE devices SET name = ? WHERE id = ?", {std::string(name), dev});
    uint32_t v = 0;
    if (text_u32(yb_list_getlprop(rec, "MODELID"), &v))
        db_exec("UPDATE devices SET model = ? WHERE id = ?", {static_cast<int64_t>(v), dev});
    if (text_u32(yb_list_getlprop(rec, "ATTACHED_HOSTID"), &v))
        db_exec("UPDATE devices SET attached = ? WHERE id = ?", {static_cast<int64_t>(v), dev});
    // An option present with an empty value is stored as empty, which differs from leaving it out.
    // Changing the model alone leaves the stored options as they were.
    for (const Option& o : kOptions)
        if (const char* value = yb_list_getlprop(rec, o.prop))
            db_exec("INSERT OR REPLACE INTO device_options(device, name, value) VALUES(?, ?, ?)",
                    {dev, std::string(o.prop), std::string(value)});
}

int dev_create(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t asked = 0;
    const bool ok = count == 2 && arg_u4(count, values, types, 0, &asked) &&
                    arg_list(count, values, types, 1);
    // The record is a copy, apart from the list among the arguments. A null rec stands for wrong
    // arguments as well as for a failed copy, and both get the same refusal below.
    StandinList rec(ok ? yb_list_copylist(arg_list(count, values, types, 1)) : nullptr);
    int answered = 0;
    const uint32_t uid = session_user(t, cert, &answered);
    if (!uid) return answered;
    if (!ok || !rec) return refuse(t, "DEV_CREATE takes a user id and a device record");
    if (asked != uid) return refuse(t, "Not your account");
    std::string err;
    // The record is checked before the transaction opens, so a bad one is refused without starting
    // a write.
    if (!check_record(rec.get(), uid, true, &err)) return refuse(t, err);
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "Database busy");
    // The empty name and model 0 only satisfy the NOT NULL columns. store_record replaces both
    // within the same transaction, since check_record has made sure that a new record carries
    // them.
    if (!db_exec("INSERT INTO devices(user, name, model) VALUES(?, '', 0)",
                 {static_cast<int64_t>(uid)}))
        return refuse(t, "Can't store the device");
    // The id has to be taken before store_record runs, because its option inserts would change the
    // last inserted id.
    const int64_t dev = db_last_id();
    store_record(dev, rec.get());
    // The options the record leaves out are the model's defaults.
    std::vector<DbRow> model;
    db_exec("SELECT login, passwd, ip, port, root_path, protocol FROM dev_models WHERE id = "
            "(SELECT model FROM devices WHERE id = ?)",
            {dev}, &model);
    // This must come after store_record: OR IGNORE then lets the record's own options win. A
    // record with PORT=2121 keeps 2121, while a LOGIN it leaves out is filled from the model. Null
    // defaults add no row.
    for (size_t i = 0; !model.empty() && i < std::size(kOptions); ++i)
        if (!db_is_null(model[0][i]))
            db_exec("INSERT OR IGNORE INTO device_options(device, name, value) VALUES(?, ?, ?)",
                    {dev, std::string(kOptions[i].prop), db_as_text(model[0][i])});
    if (!txn.commit()) return refuse(t, "Can't store the device");
    return Answer().i4(TRANS_OK).i4(static_cast<int32_t>(dev)).s("ok").send(t);
}

int dev_modify(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t dev = 0;
    const bool ok = count == 2 && arg_u4(count, values, types, 0, &dev) &&
                    arg_list(count, values, types, 1);
    StandinList rec(ok ? yb_list_copylist(arg_list(count, values, types, 1)) : nullptr);
    int answered = 0;
    const uint32_t uid = session_user(t, cert, &answered);
    if (!uid) return answered;
    if (!ok || !rec) return refuse(t, "DEV_MODIFY takes a device id and a device record");
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "Database busy");
    // Ownership is checked inside the transaction, so the device can't be removed by another
    // writer between the check and the update.
    if (!device_of_user(dev, uid)) return refuse(t, "Unknown device");
    std::string err;
    if (!check_record(rec.get(), uid, false, &err)) return refuse(t, err);
    store_record(dev, rec.get());
    if (!txn.commit()) return refuse(t, "Can't store the device");
    return Answer().i4(TRANS_OK).i4(0).s("ok").send(t);
}

// DEV_REMOVE, DEV_ATTACH and DEV_DETACH: one device id of the user's.
int device_arg(PTRANS t, int count, void** values, int* types, uint32_t cert, const char* name,
               uint32_t* uid, uint32_t* dev) {
    // The arguments are held only until this function returns, so the calling handler must work
    // from *uid and *dev and not go back to values.
    yb_trans_args args{count, values, types};
    const bool ok = count == 1 && arg_u4(count, values, types, 0, dev);
    int answered = 0;
    *uid = session_user(t, cert, &answered);
    if (!*uid) return answered;
    if (!ok) return refuse(t, std::string(name) + " takes one device id");
    if (!device_of_user(*dev, *uid)) return refuse(t, "Unknown device");
    // 0 tells the handler to go on, with *uid and *dev set and the device known to be the user's.
    // Any other value is the result of a refusal already sent, and the handler returns it as it
    // is.
    return 0;
}

int dev_remove(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t uid = 0, dev = 0;
    if (int r = device_arg(t, count, values, types, cert, "DEV_REMOVE", &uid, &dev)) return r;
    // Both deletes share one transaction so that no options outlive their device. SQLite may hand
    // out a freed id again: if 7 was the highest id and is removed, the next device gets 7, and
    // leftover options would then keep dev_create's defaults from being stored.
    DbTxn txn;
    db_exec("DELETE FROM device_options WHERE device = ?", {static_cast<int64_t>(dev)});
    db_exec("DELETE FROM devices WHERE id = ?", {static_cast<int64_t>(dev)});
    if (!txn.commit()) return refuse(t, "Can't remove the device");
    return Answer().i4(TRANS_OK).i4(0).s("ok").send(t);
}

int dev_attach(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t uid = 0, dev = 0;
    if (int r = device_arg(t, count, values, types, cert, "DEV_ATTACH", &uid, &dev)) return r;
    // The certificate's host, else the host the connection header names.
    uint32_t host = cert;
    if (!host && t->psess && t->psess->pconn) host = t->psess->pconn->hostid_r;
    if (!host_of_user(host, uid)) return refuse(t, "Unknown host");
    // Attaching overwrites the earlier host, so a device moves from one host to another without a
    // DEV_DETACH in between.
    db_exec("UPDATE devices SET attached = ? WHERE id = ?",
            {static_cast<int64_t>(host), static_cast<int64_t>(dev)});
    return Answer().i4(TRANS_OK).i4(0).s("ok").send(t);
}

int dev_detach(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t uid = 0, dev = 0;
    if (int r = device_arg(t, count, values, types, cert, "DEV_DETACH", &uid, &dev)) return r;
    // A device that is not attached gives 0, which host_of_user refuses, so it is answered "Not
    // attached". The same answer goes out when the host it is attached to no longer belongs to
    // this user.
    const int64_t host = db_int("SELECT attached FROM devices WHERE id = ?",
                                {static_cast<int64_t>(dev)}, 0);
    if (!host_of_user(static_cast<uint32_t>(host), uid)) return refuse(t, "Not attached");
    db_exec("UPDATE devices SET attached = NULL WHERE id = ?", {static_cast<int64_t>(dev)});
    return Answer().i4(TRANS_OK).i4(0).s("ok").send(t);
}

// ---- standin admin -------------------------------------------------------------------------

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Status 1 is for a well-formed command that could not be carried out, while usage returns 2 for
// one that is malformed. Both write to stderr, which leaves stdout to results such as the id that
// device_add prints.
int failed(const std::string& what) {
    fprintf(stderr, "standin admin: %s\n", what.c_str());
    return kFailed;
}

int usage() {
    fprintf(stderr,
            "usage: standin admin --db FILE\n"
            "  device type add TYPE TITLE\n"
            "  device manufacturer add ID TYPEID NAME\n"
            "  device model add ID MANUFACTURER NAME [LOGIN= PASSWD= IP= PORT= ROOT_PATH= "
            "PROTOCOL=]\n"
            "  device add USER NAME=... MODELID=... [ATTACHED=HOST] [LOGIN= PASSWD= ...]\n"
            "  device show ID\n"
            "  device sync DEVID ALBUM\n");
    return kUsage;
}

// The id is widened to the 64-bit integer that the database calls take, but its range stays 0 to
// 4294967295.
bool id_of(const std::string& s, int64_t* out) {
    uint32_t v = 0;
    if (!parse_u32(s.c_str(), &v)) return false;
    *out = v;
    return true;
}

// NAME=VALUE arguments from index first on, the option names only (and extra ones).
bool option_args(const std::vector<std::string>& a, size_t first,
                 std::vector<std::pair<std::string, std::string>>* out,
                 std::initializer_list<const char*> extra = {}) {
    for (size_t i = first; i < a.size(); ++i) {
        // The split is at the first equals sign, so ROOT_PATH=/a=b gives the value "/a=b". An
        // empty value is accepted, and an argument without an equals sign fails the whole command.
        const size_t eq = a[i].find('=');
        if (eq == std::string::npos) return false;
        const std::string k = a[i].substr(0, eq);
        // Names are compared exactly, so "login=x" is refused. This check lets device_add store
        // the remaining names without looking at them again.
        bool known = false;
        for (const Option& o : kOptions) known = known || k == o.prop;
        for (const char* e : extra) known = known || k == e;
        if (!known) return false;
        out->emplace_back(k, a[i].substr(eq + 1));
    }
    return true;
}

int type_add(const std::vector<std::string>& a) {
    int64_t id = 0;
    // a[0] to a[2] are the words "device type add", so the values start at a[3]. The exact count
    // means that a title with spaces has to arrive as one argument.
    if (a.size() != 5 || !id_of(a[3], &id) || id > 65535) return usage();
    return db_exec("INSERT OR REPLACE INTO dev_types(id, title) VALUES(?, ?)", {id, a[4]})
               ? kOk
               : failed("can't store the type");
}

int manufacturer_add(const std::vector<std::string>& a) {
    int64_t id = 0, type = 0;
    // The type id only has to be a number; it is not looked up. Devices of a maker whose type has
    // no row are still listed, without a TITLE.
    if (a.size() != 6 || !id_of(a[3], &id) || id > 65535 || !id_of(a[4], &type)) return usage();
    return db_exec("INSERT OR REPLACE INTO dev_manufacturers(id, type, name) VALUES(?, ?, ?)",
                   {id, type, a[5]})
               ? kOk
               : failed("can't store the manufacturer");
}

int model_add(const std::vector<std::string>& a) {
    int64_t id = 0, maker = 0;
    std::vector<std::pair<std::string, std::string>> opts;
    if (a.size() < 6 || !id_of(a[3], &id) || !id_of(a[4], &maker) || !option_args(a, 6, &opts))
        return usage();
    DbValue cols[std::size(kOptions)] = {};
    // Each option lands at its index in kOptions, which is also its place in the statement below:
    // PORT goes to cols[3] and so into port. If an option is given twice, the last one counts.
    for (const auto& [k, v] : opts)
        for (size_t i = 0; i < std::size(kOptions); ++i)
            if (k == kOptions[i].prop) cols[i] = v;
    // OR REPLACE writes the whole row anew, so options left out of the command don't keep the
    // values an earlier model with this id had.
    return db_exec("INSERT OR REPLACE INTO dev_models(id, manufacturer, name, login, passwd, ip, "
                   "port, root_path, protocol) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, maker, a[5], cols[0], cols[1], cols[2], cols[3], cols[4], cols[5]})
               ? kOk
               : failed("can't store the model");
}

// device add USER NAME=... MODELID=... [ATTACHED=HOST] [options]: prints the device id. Only
// the options given are stored.
int device_add(const std::vector<std::string>& a) {
    std::vector<std::pair<std::string, std::string>> args;
    if (a.size() < 3 || !option_args(a, 3, &args, {"NAME", "MODELID", "ATTACHED"})) return usage();
    int64_t uid = 0;
    // USER may be an id or an email. Text that parses as a number is taken as the id, and anything
    // else is looked up as an email, with 0 for no match. The count below then confirms that an id
    // given as a number exists.
    if (!id_of(a[2], &uid)) uid = db_int("SELECT id FROM users WHERE email = ?", {a[2]}, 0);
    if (!uid || !db_int("SELECT COUNT(*) FROM users WHERE id = ?", {uid}, 0))
        return failed("no user " + a[2]);
    std::string name;
    int64_t model = 0;
    DbValue attached = nullptr;
    for (const auto& [k, v] : args) {
        int64_t n = 0;
        if (k == "NAME") name = v;
        if (k == "MODELID" && !id_of(v, &model)) return usage();
        if (k == "ATTACHED") {
            if (!id_of(v, &n)) return usage();
            attached = n;
        }
    }
    // Checked only after the loop, because the arguments come in any order and may be missing.
    // Testing the type for less than zero also turns away a model whose manufacturer is unknown.
    if (name.empty() || model_type(model) < 0) return failed("a name and a known model are needed");
    DbTxn txn;
    if (!txn.ok()) return failed("database busy");
    if (!db_exec("INSERT INTO devices(user, name, model, attached) VALUES(?, ?, ?, ?)",
                 {uid, name, model, attached}))
        return failed("can't store the device");
    // Read before the option rows go in, for the same reason as in dev_create.
    const int64_t dev = db_last_id();
    for (const auto& [k, v] : args)
        if (k != "NAME" && k != "MODELID" && k != "ATTACHED")
            db_exec("INSERT OR REPLACE INTO device_options(device, name, value) VALUES(?, ?, ?)",
                    {dev, k, v});
    if (!txn.commit()) return failed("can't store the device");
    printf("%lld\n", static_cast<long long>(dev));
    return kOk;
}

int device_show(const std::vector<std::string>& a) {
    int64_t dev = 0;
    if (a.size() != 3 || !id_of(a[2], &dev)) return usage();
    std::vector<DbRow> rows;
    db_exec("SELECT user, name, model, attached FROM devices WHERE id = ?", {dev}, &rows);
    if (rows.empty()) return failed("no device " + a[2]);
    printf("DEVID=%lld\nUSER=%s\nHOSTNAME=%s\nMODELID=%s\n", static_cast<long long>(dev),
           db_as_text(rows[0][0]).c_str(), db_as_text(rows[0][1]).c_str(),
           db_as_text(rows[0][2]).c_str());
    // The line is left out for an unattached device, so a reader of the output must not count on a
    // fixed number of lines.
    if (!db_is_null(rows[0][3])) printf("ATTACHED_HOSTID=%s\n", db_as_text(rows[0][3]).c_str());
    std::vector<DbRow> opts;
    db_exec("SELECT name, value FROM device_options WHERE device = ? ORDER BY name", {dev}, &opts);
    for (const DbRow& o : opts) {
        const std::string k = db_as_text(o[0]);
        // The password is masked, so the output shows that one is stored but not what it is. The
        // other options are printed as stored.
        printf("%s=%s\n", k.c_str(), k == "PASSWD" ? "***" : db_as_text(o[1]).c_str());
    }
    return kOk;
}

}  // namespace

void standin_register_device_transactions(void) {
    // The tables must exist before the first handler is registered, as the handlers query them
    // without checking.
    device_schema();
    standin_add("DEV_CATEGORY_LIST", category_list);
    standin_add("DEV_MANUFACTURER_LIST", manufacturer_list);
    standin_add("DEV_MODEL_LIST", model_list);
    standin_add("DEV_LIST_PER_USER", list_per_user);
    standin_add("DEV_CREATE", dev_create);
    standin_add("DEV_MODIFY", dev_modify);
    standin_add("DEV_REMOVE", dev_remove);
    standin_add("DEV_ATTACH", dev_attach);
    standin_add("DEV_DETACH", dev_detach);
    standin_register_device_synchro();
}

bool standin_admin_devices(const std::vector<std::string>& a, int* status) {
    // False means the command is not for this module, and *status is left untouched. True means it
    // was dealt with here, and *status holds the exit code even when the command was malformed.
    if (a.empty() || a[0] != "device") return false;
    // An admin command may be the first thing to open a database, so the tables and the default
    // catalogue are made ready here too.
    device_schema();
    // Missing words become empty strings that match no branch, so "device" or "device type" alone
    // ends in the usage text. For "add" and "show" the third word is already an argument, so those
    // branches don't look at sub2.
    const std::string sub = a.size() >= 2 ? a[1] : "";
    const std::string sub2 = a.size() >= 3 ? a[2] : "";
    if (sub == "type" && sub2 == "add")
        *status = type_add(a);
    else if (sub == "manufacturer" && sub2 == "add")
        *status = manufacturer_add(a);
    else if (sub == "model" && sub2 == "add")
        *status = model_add(a);
    else if (sub == "add")
        *status = device_add(a);
    else if (sub == "show")
        *status = device_show(a);
    else if (sub == "sync")
        *status = standin_admin_device_sync(a);
    else
        *status = usage();
    return true;
}

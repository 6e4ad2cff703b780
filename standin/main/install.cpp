// What the main daemon answers a user installing a new machine (a session logged in with
// e-mail and password, no certificate): CORE_HOST_DECLARE, HOST_GETINFO, CORE_CERT_GETINFO,
// GROUP_CREATE, HOST_MODIFY and STORAGE_CREATE, and the user's face of CORE_GROUP_LIST and
// CORE_GRPDAEMON_GETINFO (role_main.cpp). Every host id in a request must name one of the
// login's hosts and every user id the login's own, else (5, text).
//
// Host certificates (RSA 2048, common name the host id) are minted with the scene's issuer,
// the folder that `standin admin issuer PKIDIR` names (ca.crt, ca.key); each host's certificate
// and key are kept there as issued-<id>.pem (0600).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "answer.h"
#include "db.h"
#include "group.h"
#include "install.h"
#include "standin.h"
#include "yb_file.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// Detail of STORAGE_CREATE when the host already has a storage in the group.
constexpr int32_t kStorageExists = 101;
// Type and service of the local task that prepares a new storage's folder on its host.
constexpr int64_t kStorageTaskType = 112;
constexpr const char* kStorageTaskService = "serv_mt";
// The first host id a declaration hands out.
constexpr int64_t kFirstHostId = 1000;
// Certificate data rows carry at most this many bytes.
constexpr size_t kCertRow = 1024;
// The longest ENCRYPTREF / ENCRYPTKEY kept.
constexpr size_t kMaxKeyText = 4096;

// Tables of this module, made on first use (scenes made before them keep working).
void install_schema() {
    // The pair is the primary key, so a user is named at most once per group. user_groups reads
    // this table by user id, while hosts are tied to a user by e-mail.
    db_exec(
        "CREATE TABLE IF NOT EXISTS group_users(grp INTEGER NOT NULL, user INTEGER NOT NULL, "
        "PRIMARY KEY(grp, user))");
    // With the user alone as key, INSERT OR REPLACE in standin_set_default_group swaps the old
    // default for the new one, so a user has at most one row.
    db_exec(
        "CREATE TABLE IF NOT EXISTS user_default_group(user INTEGER PRIMARY KEY, "
        "grp INTEGER NOT NULL)");
    db_exec(
        "CREATE TABLE IF NOT EXISTS storage_names(storage INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL)");
}

// Whether the host is one of the user's.
bool users_host(const char* email, uint32_t host) {
    // Host 0 is turned down before any lookup. The USER setting that host_declare stores is
    // compared byte for byte with the login's e-mail, so email must not be null.
    return host && db_host_setting(host, "USER") == email;
}

// The host id argument i of a user's request that must name one of the login's hosts; false
// with the refusal sent.
bool own_host_arg(PTRANS t, const char* user, int count, void** values, int* types, int i,
                  uint32_t* host, int* answered) {
    // The result of refuse goes to *answered so that the caller can return it and not reply a
    // second time. Callers test user before calling, because users_host needs it.
    if (!arg_u4(count, values, types, i, host)) {
        *answered = refuse(t, std::string(t->trans_name) + " takes a host id");
        return false;
    }
    if (!users_host(user, *host)) {
        *answered = refuse(t, "Not your machine");
        return false;
    }
    return true;
}

// ---- certificates --------------------------------------------------------------------------

struct X509Free {
    // These deleters let unique_ptr free the OpenSSL objects on each early return in mint.
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// The name depends on the folder and host id alone, so host 1000 maps to issued-1000.pem on each
// call and host_pem finds what it wrote before.
std::string issued_path(const std::string& issuer, uint32_t host) {
    return issuer + "/issued-" + dec(host) + ".pem";
}

// Adds one extension, given as a NID and a value in OpenSSL's configuration syntax. False means
// that the value could not be parsed or the extension could not be added.
bool add_ext(X509* cert, X509* ca, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The CA is passed as issuer and the new certificate as subject. There is no request or CRL,
    // hence the two nulls.
    X509V3_set_ctx(&ctx, ca, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores its own copy, so this one is freed whether or not the call succeeded.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate and key for the host, signed by the issuer's CA: PEM text of both.
bool mint(const std::string& issuer, uint32_t host, std::string* pem) {
    std::unique_ptr<X509, X509Free> ca;
    std::unique_ptr<EVP_PKEY, PkeyFree> ca_key;
    // A file that can't be opened or parsed leaves its pointer null. Both are tested together
    // below, so one log line covers either failure.
    if (FILE* f = fopen((issuer + "/ca.crt").c_str(), "r")) {
        ca.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
        fclose(f);
    }
    if (FILE* f = fopen((issuer + "/ca.key").c_str(), "r")) {
        ca_key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
        fclose(f);
    }
    if (!ca || !ca_key) {
        YB_LOG(1, "Can't read the issuer's certificate and key in %s", issuer.c_str());
        return false;
    }
    // Each call makes a fresh key pair. The CA's key signs the certificate and does not appear in
    // the output.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(2048));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!key || !cert) return false;
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1) return false;
    // The bytes are read with the highest first, so clearing this bit keeps the serial below 2^63.
    // A first byte of 0xff becomes 0x7f, and the number fits eight DER bytes without a leading
    // zero.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // The value is written into the certificate's own serial field, so there is no separate
    // ASN1_INTEGER to free. BN_free below accepts null, which covers a failed conversion.
    bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
    BN_free(bn);
    const std::string cn = dec(host);
    // This pointer belongs to the certificate: adding the CN through it edits the certificate
    // directly, and it must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The chain stops at the first failure. Version 2 is X.509 v3, counted from zero, which
    // extensions require. Validity starts an hour back, so a peer whose clock is slightly slow
    // still accepts it, and ends 30 * 24 * 3600 = 2592000 seconds from now. Signing must stay last
    // because the signature covers the fields set before it.
    ok = ok && X509_set_version(cert.get(), 2) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) &&
         X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                    0) == 1 &&
         X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get())) == 1 &&
         X509_set_pubkey(cert.get(), key.get()) == 1 &&
         add_ext(cert.get(), ca.get(), NID_basic_constraints, "CA:FALSE") &&
         add_ext(cert.get(), ca.get(), NID_key_usage,
                 "critical,digitalSignature,keyEncipherment") &&
         add_ext(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth,clientAuth") &&
         X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0;
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // The certificate is written first and the key after it, the order that host_pem's readers
    // get.
    ok = ok && bio && PEM_write_bio_X509(bio.get(), cert.get()) == 1 &&
         PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
             1;
    if (!ok) return false;
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied out before bio is freed. *pem
    // is written just here, so a failed mint leaves it as it was.
    long len = BIO_get_mem_data(bio.get(), &data);
    pem->assign(data, static_cast<size_t>(len));
    return true;
}

// The host's client.pem (certificate then key), minted on first use; false when the scene
// has no issuer or the certificate can't be made.
bool host_pem(uint32_t host, std::string* pem) {
    std::string issuer;
    // Without a noted issuer there is no folder to look in, so this fails before touching the file
    // system.
    if (!db_role_security("issuer", &issuer)) return false;
    const std::string path = issued_path(issuer, host);
    // A stored file is handed back as it is, so repeated calls give a host the same certificate
    // and key.
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        pem->clear();
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) pem->append(buf, n);
        fclose(f);
        // An empty file counts as no file: control falls through to mint, and the file is replaced
        // below.
        if (!pem->empty()) return true;
    }
    if (!mint(issuer, host, pem)) return false;
    // A return of 0 from yb_file_replace is taken as failure. The call then fails although *pem is
    // filled, so callers don't hand out a certificate that a later call could not find again.
    return yb_file_replace(path.c_str(), pem->data(), pem->size(), 0600) != 0;
}

// ---- the user's groups -----------------------------------------------------------------------

// Groups of the user: those `group users` names him in, and those his hosts belong to.
constexpr const char* kUserGroups =
    "SELECT id FROM groups WHERE id IN (SELECT grp FROM group_users WHERE user = ?1) OR id IN "
    "(SELECT grp FROM members WHERE host IN (SELECT host FROM host_settings WHERE "
    "name = 'USER' AND value = ?2)) ORDER BY id";

std::vector<int64_t> user_groups(const char* email) {
    // The query names group_users, so the table has to exist before it runs.
    install_schema();
    std::vector<DbRow> rows;
    // ?1 is the numeric user id for group_users and ?2 the e-mail for host_settings. Both
    // conditions sit in one WHERE over groups, so a group that matches both ways comes out once,
    // and ids come in ascending order.
    db_exec(kUserGroups, {static_cast<int64_t>(standin_user_id(email)), std::string(email)},
            &rows);
    std::vector<int64_t> out;
    for (const DbRow& r : rows) out.push_back(db_as_int(r[0]));
    return out;
}

int64_t user_default_group(const char* email) {
    install_schema();
    // 0 stands for no default. GROUP_CREATE numbers groups from 1, so 0 does not match a group it
    // made.
    return db_int("SELECT grp FROM user_default_group WHERE user = ?",
                  {static_cast<int64_t>(standin_user_id(email))}, 0);
}

bool user_has_group(const char* email, int64_t group) {
    for (int64_t g : user_groups(email))
        if (g == group) return true;
    return false;
}

// ---- transactions --------------------------------------------------------------------------

int host_declare(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    // info stays null unless exactly one argument came. The refusal for that waits until the login
    // has been checked.
    yb_list* info = count == 1 ? arg_list(count, values, types, 0) : nullptr;
    const char* user = standin_session_user(t, cert);
    std::string hostname, osid, hosttype, version, ipaddress;
    bool other_user = false;
    if (info) {
        // A missing property becomes an empty string, so missing and empty are treated alike from
        // here on.
        auto prop = [info](const char* n) {
            const char* v = yb_list_getlprop(info, n);
            return std::string(v ? v : "");
        };
        hostname = prop("HOSTNAME");
        osid = prop("OSID");
        hosttype = prop("HOSTTYPE");
        version = prop("VERSION");
        ipaddress = prop("IPADDRESS");
        const std::string uid = prop("USERID");
        // USERID is optional: left out, it passes, but if given it must be the login's own id in
        // decimal. GROUP_CREATE is stricter and insists on ADMINID.
        other_user = user && !uid.empty() && uid != dec(standin_user_id(user));
    }
    if (!user) return refuse(t, "A user's login is needed");
    if (!info) return refuse(t, "CORE_HOST_DECLARE takes a list");
    if (other_user) return refuse(t, "Not your account");
    if (hostname.empty()) return refuse(t, "A machine needs a HOSTNAME");
    std::string issuer;
    // Tested before anything is stored, so a scene without an issuer does not collect hosts that
    // can't get a certificate.
    if (!db_role_security("issuer", &issuer)) return refuse(t, "No certificate issuer");
    // Read before the transaction opens; these calls also make the module's tables, which keeps
    // that step outside it.
    const std::vector<int64_t> groups = user_groups(user);
    const int64_t def = user_default_group(user);
    int64_t host = 0;
    {
        // The enclosing block ends this transaction object's life before host_pem runs, so RSA key
        // generation is not done inside it.
        DbTxn txn;
        if (!txn.ok()) return refuse(t, "Database busy");
        // The inner MAX is the aggregate over ids, the outer one picks the larger of two numbers.
        // No hosts gives 1000, a highest id of 7 also gives 1000, and 1204 gives 1205. Choosing
        // and inserting the id share one transaction.
        host = db_int("SELECT MAX(COALESCE(MAX(id) + 1, ?1), ?1) FROM hosts", {kFirstHostId},
                      kFirstHostId);
        bool ok = db_exec("INSERT INTO hosts(id) VALUES(?)", {host});
        // The USER row is what makes the host the user's: users_host and kUserGroups both look it
        // up, and later requests for this host depend on it.
        const std::pair<const char*, std::string> settings[] = {
            {"USER", user},         {"HOSTNAME", hostname}, {"OSID", osid},
            {"HOSTTYPE", hosttype}, {"VERSION", version},   {"IPADDRESS", ipaddress},
            {"DECLARETIME", dec(static_cast<int64_t>(time(nullptr)))}};
        // Empty values get no row, and after the first failed insert the rest are skipped.
        for (const auto& [name, value] : settings)
            if (ok && !value.empty())
                ok = db_exec("INSERT INTO host_settings(host, name, value) VALUES(?, ?, ?)",
                             {host, std::string(name), value});
        // The new host joins the groups the user already has. With groups 2 and 5 and default 5,
        // it gets is_default 0 in group 2 and 1 in group 5. With no default (0), no row is
        // flagged.
        for (int64_t g : groups)
            if (ok)
                ok = db_exec("INSERT OR IGNORE INTO members(grp, host, is_default) VALUES(?, ?, ?)",
                             {g, host, static_cast<int64_t>(g == def)});
        if (!ok || !txn.commit()) return refuse(t, "Can't store the machine");
    }
    std::string pem;
    // A failure here is logged and the declaration still succeeds, since the host is already
    // committed. CORE_CERT_GETINFO calls host_pem again and so retries the minting.
    if (!host_pem(static_cast<uint32_t>(host), &pem))
        YB_LOG(1, "Can't issue the certificate of host %lld", static_cast<long long>(host));
    // The text includes the private key and the answer doesn't carry it, so it is overwritten
    // before the string is released.
    std::fill(pem.begin(), pem.end(), '\0');
    YB_LOG(5, "Host %lld declared for %s", static_cast<long long>(host), user);
    return Answer().i4(TRANS_OK).u4(static_cast<uint32_t>(host)).s("Machine declared").send(t);
}

int host_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    const char* user = standin_session_user(t, cert);
    uint32_t host = 0;
    int answered = 0;
    // The order of the tests matters: own_host_arg needs a user, and it may already have sent a
    // refusal, whose result is then in answered.
    bool ok =
        user && count == 1 && own_host_arg(t, user, count, values, types, 0, &host, &answered);
    if (!user) return refuse(t, "A user's login is needed");
    // A nonzero answered means the refusal has gone out, so it is passed on. The general text is
    // for a wrong argument count.
    if (!ok) return answered ? answered : refuse(t, "HOST_GETINFO takes one host id");
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    yb_list_addlprop(list.get(), "USERID", dec(standin_user_id(user)).c_str());
    // Settings that are unset or empty are left out of the list, not sent as empty properties.
    for (const char* name : {"HOSTNAME", "ENCRYPTREF", "ENCRYPTKEY"}) {
        const std::string v = db_host_setting(host, name);
        if (!v.empty()) yb_list_addlprop(list.get(), name, v.c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("Host info").send(t);
}

int cert_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    const char* user = standin_session_user(t, cert);
    uint32_t host = 0;
    int answered = 0;
    bool ok =
        user && count == 1 && own_host_arg(t, user, count, values, types, 0, &host, &answered);
    if (!user) return refuse(t, "A user's login is needed");
    if (!ok) return answered ? answered : refuse(t, "CORE_CERT_GETINFO takes one host id");
    std::string pem;
    if (!host_pem(host, &pem)) return refuse(t, "No certificate for this machine");
    int rows = 0;
    // The PEM text goes out in slices: 2500 bytes make rows of 1024, 1024 and 452. The rows have
    // no separators, so the receiver must join them in order.
    for (size_t at = 0; at < pem.size(); at += kCertRow) {
        int result = 0;
        // Asked before each row with the number already sent. When it returns true, its result
        // ends the transaction in place of the remaining rows.
        if (standin_scripted_after_rows(t, rows, &result)) return result;
        std::string part = pem.substr(at, kCertRow);
        void* v[1] = {part.data()};
        // The type carries the length as a negative number, -1024 for a full row and -452 for the
        // last one in the example above.
        int ty[1] = {-static_cast<int>(part.size())};
        const int sent = yb_trans_write(t, 1, v, ty, 0);
        // Overwritten before sent is tested, so the slice is cleared after a failed write too.
        std::fill(part.begin(), part.end(), '\0');
        // A failed write ends the transaction with 0, without trying the closing answer.
        if (!sent) return 0;
        ++rows;
    }
    std::fill(pem.begin(), pem.end(), '\0');
    int result = 0;
    // Asked once more with the final count, so a script can also act between the last row and the
    // closing answer.
    if (standin_scripted_after_rows(t, rows, &result)) return result;
    return Answer().i4(TRANS_OK).s("Certificate sent").send(t);
}

int group_create(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    yb_list* info = count == 1 ? arg_list(count, values, types, 0) : nullptr;
    const char* user = standin_session_user(t, cert);
    std::string name, admin, privacy;
    if (info) {
        const char* v = yb_list_getlprop(info, "NAME");
        name = v ? v : "";
        v = yb_list_getlprop(info, "ADMINID");
        admin = v ? v : "";
        v = yb_list_getlprop(info, "PRIVACY");
        privacy = v ? v : "";
    }
    if (!user) return refuse(t, "A user's login is needed");
    if (!info) return refuse(t, "GROUP_CREATE takes a list");
    const int64_t uid = standin_user_id(user);
    // ADMINID is required here: dec(uid) is not empty, so a missing property fails the comparison
    // as well.
    if (admin != dec(uid)) return refuse(t, "Not your account");
    if (name.empty()) return refuse(t, "A group needs a NAME");
    install_schema();
    int64_t gid = 0;
    {
        DbTxn txn;
        if (!txn.ok()) return refuse(t, "Database busy");
        // The first group gets id 1, since COALESCE turns the null of an empty table into 0. Later
        // ones get the highest id plus one.
        gid = db_int("SELECT COALESCE(MAX(id), 0) + 1 FROM groups", {}, 1);
        // Three steps, each run if the one before worked: the group, the user's own entry, and
        // membership for the hosts he already has. The user's entry makes user_groups report the
        // group even when he has no hosts, so machines declared later join it too.
        bool ok = db_exec("INSERT INTO groups(id, name) VALUES(?, ?)", {gid, name}) &&
                  db_exec("INSERT INTO group_users(grp, user) VALUES(?, ?)", {gid, uid}) &&
                  db_exec(
                      "INSERT OR IGNORE INTO members(grp, host) SELECT ?, host FROM "
                      "host_settings WHERE name = 'USER' AND value = ?",
                      {gid, std::string(user)});
        // Any other PRIVACY value, or none, is not refused; the group is then created without this
        // call.
        if (ok && (privacy == "1" || privacy == "2"))
            ok = group_set_privacy(gid, privacy == "1" ? 1 : 2);
        if (!ok || !txn.commit()) return refuse(t, "Can't store the group");
    }
    return Answer().i4(TRANS_OK).u4(static_cast<uint32_t>(gid)).s("Group created").send(t);
}

int host_modify(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    const char* user = standin_session_user(t, cert);
    uint32_t host = 0;
    int answered = 0;
    yb_list* info = count == 2 ? arg_list(count, values, types, 1) : nullptr;
    // info is tested first, so a wrong argument count leaves answered at 0 and gets the general
    // refusal below.
    bool ok = user && info && own_host_arg(t, user, count, values, types, 0, &host, &answered);
    std::vector<std::pair<std::string, std::string>> keep;
    bool too_long = false;
    if (ok) {
        // Other properties in the list are ignored. A missing one keeps its stored value, while
        // one given as empty is stored as empty, which HOST_GETINFO then leaves out.
        for (const char* name : {"ENCRYPTREF", "ENCRYPTKEY"}) {
            const char* v = yb_list_getlprop(info, name);
            if (!v) continue;
            // The limit is in bytes and inclusive: 4096 passes and 4097 is refused. One value that
            // is too long refuses the whole request before anything is written.
            too_long = too_long || strlen(v) > kMaxKeyText;
            keep.emplace_back(name, v);
        }
    }
    if (!user) return refuse(t, "A user's login is needed");
    if (answered) return answered;
    if (!ok) return refuse(t, "HOST_MODIFY takes a host id and a list");
    if (too_long) return refuse(t, "A value is too long");
    // Both values share one transaction, and a failed insert returns before the commit. With
    // neither property given, nothing is written and the answer is still success.
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "Database busy");
    for (const auto& [name, value] : keep)
        if (!db_exec("INSERT OR REPLACE INTO host_settings(host, name, value) VALUES(?, ?, ?)",
                     {static_cast<int64_t>(host), name, value}))
            return refuse(t, "Can't store " + name);
    if (!txn.commit()) return refuse(t, "Can't store the machine");
    return Answer().i4(TRANS_OK).s("Machine modified").send(t);
}

int storage_create(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    const char* user = standin_session_user(t, cert);
    yb_list* info = count == 1 ? arg_list(count, values, types, 0) : nullptr;
    std::string group, host, total, name, path;
    if (info) {
        auto prop = [info](const char* n) {
            const char* v = yb_list_getlprop(info, n);
            return std::string(v ? v : "");
        };
        group = prop("GROUPID");
        host = prop("HOSTID");
        total = prop("TOTALSPACE");
        name = prop("NAME");
        path = prop("PATH");
    }
    if (!user) return refuse(t, "A user's login is needed");
    if (!info) return refuse(t, "STORAGE_CREATE takes a list");
    uint32_t gid = 0, hid = 0;
    int64_t space = 0;
    // The three properties arrive as text and must all parse. A TOTALSPACE of 0 is accepted, a
    // negative one is not.
    if (!parse_u32(group.c_str(), &gid) || !parse_u32(host.c_str(), &hid) ||
        !parse_i64(total.c_str(), &space) || space < 0)
        return refuse(t, "STORAGE_CREATE needs GROUPID, HOSTID and TOTALSPACE numbers");
    // Owning the host is not enough: it must also be a member of the group, which is checked next.
    if (!users_host(user, hid)) return refuse(t, "Not your machine");
    if (!group_is_member(gid, hid)) return refuse(t, "This machine is not a member of the group");
    install_schema();
    DbTxn txn;
    if (!txn.ok()) return refuse(t, "Database busy");
    // Counted inside the transaction that does the insert, which keeps one storage per host and
    // group. The extra number in the answer lets a client tell this case from the other refusals.
    if (db_int("SELECT COUNT(*) FROM storages WHERE grp = ? AND host = ?",
               {static_cast<int64_t>(gid), static_cast<int64_t>(hid)}, 0))
        return Answer()
            .i4(kRefused)
            .i4(kStorageExists)
            .s("This machine already has a storage in the group")
            .send(t);
    bool ok = db_exec(
        "INSERT INTO storages(grp, host, path, totalspace, status) VALUES(?, ?, ?, ?, 1)",
        {static_cast<int64_t>(gid), static_cast<int64_t>(hid), path, space});
    // Read straight after the storages insert, because the inserts below add rows of their own.
    // The name and the task both refer to the storage by this id.
    const int64_t sid = db_last_id();
    // The storage, its name and its task are committed together, so a stored storage comes with
    // the task that prepares its folder. The task's initiator is the host itself.
    ok = ok && db_exec("INSERT INTO storage_names(storage, name) VALUES(?, ?)", {sid, name}) &&
         db_exec(
             "INSERT INTO tasks(grp, kind, type, initiator, ticket, storage, service) "
             "VALUES(?, 'local', ?, ?, ?, ?, ?)",
             {static_cast<int64_t>(gid), kStorageTaskType, static_cast<int64_t>(hid),
              db_new_ticket(), sid, std::string(kStorageTaskService)});
    if (!ok || !txn.commit()) return refuse(t, "Can't store the storage");
    return Answer().i4(TRANS_OK).s("Storage created").send(t);
}

}  // namespace

yb_list* standin_user_group_list(const char* email) {
    // 0 here means no default was set for the user, and that is what switches on the lookup
    // through his hosts. If those hosts have several defaults, the lowest group id is taken.
    const int64_t def = user_default_group(email);
    std::vector<int64_t> groups = user_groups(email);
    // Without a default group of his own, the user's hosts' default.
    const int64_t host_default =
        def ? 0
            : db_int(
                  "SELECT grp FROM members WHERE is_default = 1 AND host IN (SELECT host FROM "
                  "host_settings WHERE name = 'USER' AND value = ?) ORDER BY grp LIMIT 1",
                  {std::string(email)}, 0);
    StandinList list(yb_list_newlist());
    if (!list) return nullptr;
    for (int64_t g : groups) {
        PELEM e = yb_list_addelem(list.get(), nullptr);
        // Returning here frees the partly built list. CORE_GROUP_LIST answers null with an error,
        // so the user does not get a shortened list.
        if (!e) return nullptr;
        yb_list_addprop(e, "GROUPID", dec(g).c_str());
        yb_list_addprop(e, "GROUP_NAME",
                        db_text("SELECT name FROM groups WHERE id = ?", {g}, "").c_str());
        // The user's own default wins: with def 5 and a host default of 3, group 5 is marked. A
        // default that is not among his groups marks none.
        if (g == (def ? def : host_default)) yb_list_addprop(e, "DEFAULT", "1");
    }
    // Ownership passes to the caller, which must free the list; group_list does so by holding it
    // in a StandinList.
    return list.release();
}

bool standin_user_in_group(const char* email, uint32_t group) {
    // Runs the full group query on each call, so a request listing ten groups runs it at least ten
    // times.
    return user_has_group(email, group);
}

bool standin_set_default_group(int64_t user, int64_t group) {
    install_schema();
    return db_exec("INSERT OR REPLACE INTO user_default_group(user, grp) VALUES(?, ?)",
                   {user, group});
}

int standin_admin_issuer(const std::string& folder) {
    char full[4096];
    // The folder is stored as an absolute path with links resolved, so it doesn't depend on the
    // working directory of the process that reads it later.
    if (!realpath(folder.c_str(), full)) {
        fprintf(stderr, "standin admin: no folder %s\n", folder.c_str());
        return 1;
    }
    const std::string dir = full;
    for (const char* name : {"/ca.crt", "/ca.key"}) {
        struct stat st {};
        // stat follows links, so a link to a regular file passes and a directory of that name does
        // not. The contents are not read until mint needs them.
        if (stat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fprintf(stderr, "standin admin: %s%s is missing\n", dir.c_str(), name);
            return 1;
        }
    }
    // Noted after both files were found, so a failed command leaves the earlier issuer in place.
    // Issued files live in this folder, so after a change of folder host_pem mints new
    // certificates there.
    db_note_security("issuer", dir);
    return 0;
}

void standin_register_install_transactions(void) {
    // Makes the tables when the role registers. The other calls remain necessary for functions
    // that can run without this registration, such as standin_set_default_group.
    install_schema();
    standin_add("CORE_HOST_DECLARE", host_declare);
    standin_add("HOST_GETINFO", host_getinfo);
    standin_add("CORE_CERT_GETINFO", cert_getinfo);
    standin_add("GROUP_CREATE", group_create);
    standin_add("HOST_MODIFY", host_modify);
    standin_add("STORAGE_CREATE", storage_create);
}

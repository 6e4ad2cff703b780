// The backup index as the restore browser and the new-restore wizard see it, on the group
// role's "serv_rstmaster":
//
//   DORV_NAV_INDEX v1 (u4 group, u4 user, u4 host, s path): (0, l, s), the entries of the
//     host's index directly under the path ("/" the top), each with DIRNAME, FILENAME,
//     CPNTTYPE (2 folder, 3 file), FILESIZE, MODTIME, FILEID, NBVERSION, HOSTID; folders above
//     the stored entries are listed as folders without FILEID; an unknown path: no element.
//   DORV_NAV_FILEID v1 (u4 group, u4 user, u4 host, s CPNTNAME): (0, l, s), list-level FILEID,
//     FILENAME, NBVERSION and MODTIME (newest), one element per version (BACKUPID, MODTIME,
//     FILESIZE) that some storage holds whole; unknown, or none held: (5, "Unknown file").
//
// The ids must be the login's: the user the session's, the host one of his, a member of the
// group. `standin admin index add HOST PATH TYPE SIZE MODTIME [VERSIONS=n]` and `index show
// HOST` make and print scenes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "answer.h"
#include "backup_index.h"
#include "db.h"
#include "group.h"
#include "restore_index.h"
#include "restore_list.h"
#include "restore_start.h"
#include "standin.h"
#include "yb_list.h"
#include "yb_sess.h"

namespace {


// The three ids and the text of a request, and with after a second text (where a page of a
// tree starts); false with the refusal sent.
bool read_request(PTRANS t, int count, void** values, int* types, uint32_t cert,
                  uint32_t* host, std::string* text, int* answered,
                  std::string* after = nullptr) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, user = 0;
    const int wanted = after ? 5 : 4;
    bool ok = count == wanted && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &user) &&
              arg_u4(count, values, types, 2, host) && types[3] == YB_PCHAR && values[3];
    if (ok && after) ok = types[4] == YB_PCHAR && values[4];
    if (ok) *text = static_cast<const char*>(values[3]);
    if (ok && after) *after = static_cast<const char*>(values[4]);
    return restore_ids_check(t, cert, ok, group, user, *host,
                             after ? "A group, a user, a host, a path and a start are needed"
                                   : "A group, a user, a host and a path are needed",
                             answered);
}

// "/a/b/" -> "/a/b"; "" and "/" -> "/".
std::string folder_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path.empty() ? "/" : path;
}

// The versions of an entry that the wizard may offer: those some storage holds whole (a
// version of which a block is lost would restore as a failed element only).
std::vector<BackupIndexEntry> held_versions(const RestoreBlocks& blocks, int64_t host,
                                            int64_t fileid) {
    std::vector<BackupIndexEntry> out;
    for (const BackupIndexEntry& v : backup_index_versions(host, fileid))
        if (restore_version_held(blocks, v.path, v.type == kIndexFolder, v.backupid))
            out.push_back(v);
    return out;
}

int64_t version_count(int64_t host, int64_t fileid) {
    return static_cast<int64_t>(backup_index_versions(host, fileid).size());
}

// The newest version of a file that some storage holds whole into *newest and the count of
// such versions; false when none is held (the file is then not offered).
bool newest_held(const RestoreBlocks& blocks, int64_t host, int64_t fileid,
                 BackupIndexEntry* newest, int64_t* count) {
    const std::vector<BackupIndexEntry> held = held_versions(blocks, host, fileid);
    if (held.empty()) return false;
    *newest = held.back();
    *count = static_cast<int64_t>(held.size());
    return true;
}

// One entry of a listing: a folder (e null: a folder above stored entries, listed without
// FILEID) or a stored entry with its size, time, FILEID and count of versions. false when out
// of memory.
bool add_entry(yb_list* list, int64_t host, const std::string& dir, const std::string& name,
               const BackupIndexEntry* e, int64_t versions) {
    PELEM el = standin_new_elem(list);
    if (!el) return false;
    const bool folder = !e || e->type == kIndexFolder;
    yb_list_addprop(el, "DIRNAME", dir.c_str());
    yb_list_addprop(el, "FILENAME", name.c_str());
    yb_list_addprop(el, "CPNTTYPE", folder ? "2" : "3");
    yb_list_addprop(el, "HOSTID", dec(host).c_str());
    if (!e) return true;
    yb_list_addprop(el, "FILESIZE", dec(e->size).c_str());
    yb_list_addprop(el, "MODTIME", dec(e->modtime).c_str());
    yb_list_addprop(el, "FILEID", dec(e->fileid).c_str());
    yb_list_addprop(el, "NBVERSION", dec(versions).c_str());
    return true;
}

int nav_index(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t host = 0;
    std::string path;
    int answered = 0;
    if (!read_request(t, count, values, types, cert, &host, &path, &answered)) return answered;
    const std::string dir = folder_of(path);
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    // By name: the stored entry itself, or a folder above deeper entries.
    std::map<std::string, const BackupIndexEntry*> names;
    const std::vector<BackupIndexEntry> entries = backup_index_entries(host);
    std::map<std::string, bool> folders;
    for (const BackupIndexEntry& e : entries) {
        if (e.path.size() <= prefix.size() || e.path.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = e.path.substr(prefix.size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            names[rest] = &e;
        else
            folders[rest.substr(0, slash)] = true;
    }
    for (const auto& [name, unused] : folders) names.emplace(name, nullptr);
    // A file is listed with its newest version that some storage holds whole, when it has one.
    const RestoreBlocks blocks(host);
    std::map<int64_t, int64_t> counts;  // held versions by FILEID
    std::vector<BackupIndexEntry> newest;
    newest.reserve(names.size());
    for (auto it = names.begin(); it != names.end();) {
        if (!it->second || it->second->type == kIndexFolder) {
            ++it;
            continue;
        }
        BackupIndexEntry held;
        int64_t versions = 0;
        if (!newest_held(blocks, host, it->second->fileid, &held, &versions)) {
            it = names.erase(it);
            continue;
        }
        counts[held.fileid] = versions;
        newest.push_back(held);
        it->second = &newest.back();
        ++it;
    }
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    for (const auto& [name, e] : names) {
        const int64_t versions =
            !e ? 0 : e->type == kIndexFolder ? version_count(host, e->fileid) : counts[e->fileid];
        if (!add_entry(list.get(), host, dir, name, e, versions))
            return refuse(t, "Out of memory");
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("Index").send(t);
}

// The files of a tree: the page of at most kTreePage stored files under the path (at any
// depth), in path order, after the path `after` ("" from the first).
constexpr size_t kTreePage = 5000;

int nav_tree(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t host = 0;
    std::string path;
    int answered = 0;
    std::string after;
    if (!read_request(t, count, values, types, cert, &host, &path, &answered, &after))
        return answered;
    const std::string dir = folder_of(path);
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    const std::vector<BackupIndexEntry> files =
        backup_index_files_under(host, prefix, std::max(after, prefix), kTreePage + 1);
    const bool more = files.size() > kTreePage;
    const RestoreBlocks blocks(host);
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    std::string last;
    for (size_t i = 0; i < files.size() && i < kTreePage; ++i) {
        last = files[i].path;
        BackupIndexEntry held;
        int64_t versions = 0;
        if (!newest_held(blocks, host, files[i].fileid, &held, &versions)) continue;
        const size_t slash = held.path.rfind('/');
        const std::string folder = slash == 0 ? "/" : held.path.substr(0, slash);
        if (!add_entry(list.get(), host, folder, held.path.substr(slash + 1), &held, versions))
            return refuse(t, "Out of memory");
    }
    // A page that ends before the tree does names where the next one starts.
    if (more) yb_list_addlprop(list.get(), "NEXT", last.c_str());
    return Answer().i4(TRANS_OK).list(list.get()).s("Tree").send(t);
}

int nav_fileid(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t host = 0;
    std::string path;
    int answered = 0;
    if (!read_request(t, count, values, types, cert, &host, &path, &answered)) return answered;
    int64_t fileid = 0;
    for (const BackupIndexEntry& e : backup_index_entries(host))
        if (e.path == path) fileid = e.fileid;
    const std::vector<BackupIndexEntry> versions =
        fileid ? held_versions(RestoreBlocks(host), host, fileid) : std::vector<BackupIndexEntry>();
    if (versions.empty()) return refuse(t, "Unknown file");
    StandinList list(yb_list_newlist());
    if (!list) return refuse(t, "Out of memory");
    const BackupIndexEntry& newest = versions.back();
    yb_list_addlprop(list.get(), "FILEID", dec(fileid).c_str());
    yb_list_addlprop(list.get(), "FILENAME", path.c_str());
    yb_list_addlprop(list.get(), "NBVERSION", dec(int64_t(versions.size())).c_str());
    yb_list_addlprop(list.get(), "MODTIME", dec(newest.modtime).c_str());
    for (const BackupIndexEntry& v : versions) {
        PELEM el = standin_new_elem(list.get());
        if (!el) return refuse(t, "Out of memory");
        yb_list_addprop(el, "BACKUPID", dec(v.backupid).c_str());
        yb_list_addprop(el, "MODTIME", dec(v.modtime).c_str());
        yb_list_addprop(el, "FILESIZE", dec(v.size).c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("File versions").send(t);
}

int usage() {
    fputs("usage: standin admin --db FILE index add HOST PATH TYPE SIZE MODTIME [VERSIONS=n]\n"
          "       standin admin --db FILE index show HOST\n",
          stderr);
    return 2;
}

// index add HOST PATH TYPE SIZE MODTIME [VERSIONS=n]: n runs of the host (1 by default), each
// storing one version of the path; the newest has MODTIME, each older one a minute less.
int index_add(const std::vector<std::string>& a) {
    int64_t host = 0, type = 0, size = 0, modtime = 0, versions = 1;
    if ((a.size() != 7 && a.size() != 8) || !parse_i64(a[2].c_str(), &host) || host <= 0 ||
        a[3].empty() || a[3][0] != '/' || !parse_i64(a[4].c_str(), &type) ||
        (type != kIndexFile && type != kIndexFolder) || !parse_i64(a[5].c_str(), &size) ||
        size < 0 || !parse_i64(a[6].c_str(), &modtime))
        return usage();
    if (a.size() == 8 && (a[7].rfind("VERSIONS=", 0) != 0 ||
                          !parse_i64(a[7].c_str() + 9, &versions) || versions < 1 ||
                          versions > 1000))
        return usage();
    const int64_t group = group_of_host(static_cast<uint32_t>(host));
    if (!group) {
        fprintf(stderr, "standin admin: host %s is in no group\n", a[2].c_str());
        return 1;
    }
    int64_t fileid = 0;
    for (int64_t i = versions - 1; i >= 0; --i) {
        const int64_t run = backup_index_begin_run(host, group, 0, 0, 0);
        fileid = run ? backup_index_record(run, host, a[3], int(type), size, modtime - 60 * i) : 0;
        if (!fileid || !backup_index_end_run(run, "done", 1, 1, size, size)) {
            fprintf(stderr, "standin admin: can't store %s\n", a[3].c_str());
            return 1;
        }
    }
    printf("%lld\n", static_cast<long long>(fileid));
    return 0;
}

// index show HOST: a line per entry, FILEID PATH TYPE SIZE MODTIME NBVERSION (tab-separated,
// the newest version's size and time).
int index_show(const std::vector<std::string>& a) {
    int64_t host = 0;
    if (a.size() != 3 || !parse_i64(a[2].c_str(), &host)) return usage();
    for (const BackupIndexEntry& e : backup_index_entries(host))
        printf("%lld\t%s\t%d\t%lld\t%lld\t%lld\n", static_cast<long long>(e.fileid),
               e.path.c_str(), e.type, static_cast<long long>(e.size),
               static_cast<long long>(e.modtime),
               static_cast<long long>(version_count(host, e.fileid)));
    return 0;
}

}  // namespace

void standin_register_index_transactions(void) {
    backup_index_schema();
    standin_add("DORV_NAV_INDEX", nav_index);
    standin_add("DORV_NAV_FILEID", nav_fileid);
    standin_add("DORV_NAV_TREE", nav_tree);
    standin_serve_also("serv_rstmaster");
}

bool standin_admin_index(const std::vector<std::string>& a, int* status) {
    if (a.empty() || a[0] != "index") return false;
    const std::string sub = a.size() >= 2 ? a[1] : "";
    *status = sub == "add" ? index_add(a) : sub == "show" ? index_show(a) : usage();
    return true;
}

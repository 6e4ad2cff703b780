/*
 * Reads folders and files from disk for three uses: ranking the folders that hold most of a tree's
 * files or bytes, listing one folder, and describing entries for a backup index. The ranking walks
 * the tree recursively into counters kept under g_root, then sorts and picks from them while one
 * mutex is held. The index walk goes one folder at a time: scan_directory records a folder's files
 * and hangs its subfolders on the walk node, and yb_tree_get_next then gives the next node to
 * scan. Results are returned as property lists.
 */
#include "dv_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_string.h"
#include "ybp_file.h"

namespace {

// Extensions of 48 characters or more never match.
constexpr size_t kExtMax = 48;

// The statistics tree of the running main-directory walk; the mutex keeps that walk alone.
PDIR g_root = nullptr;
// Held by get_main_dir from before g_root is reset until the tree is freed, because treat_dir and
// main_dir_pass reach the tree through that global.
std::mutex g_main_dir_mutex;

// Closes the directory on every way out of a walk, including the early returns. Copying is
// disabled because two owners would close the same handle twice.
struct DirListing {
    sfdesc* d;
    explicit DirListing(sfdesc* p) : d(p) {}
    ~DirListing() {
        if (d) yb_closedir(d);
    }
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;
};

// The flag is a plain int that another thread may set during a walk, so it is read atomically.
// Relaxed order is enough because no other data is passed along with it. A null stop means the
// walk cannot be stopped.
bool stopped(int* stop) {
    return stop && std::atomic_ref<int>(*stop).load(std::memory_order_relaxed) != 0;
}

bool dot_entry(const char* name) {
    return !strcmp(name, ".") || !strcmp(name, "..");
}

// dir joined with name by the file layer ("/" and a volume's mount point give the mount
// point); false when the result does not fit a path.
bool full_name(const char* dir, const char* name, std::string* out) {
    char buf[PATH_MAX];
    // On failure *out keeps its former value, so scan_file logs an empty path when the join fails.
    if (!yb_file_get_fullname(dir, name, buf, sizeof buf)) return false;
    *out = buf;
    return true;
}

std::string slash_form(const char* path) {
    // tounixdir edits its argument in place, so it is given a writable copy that includes the
    // final NUL.
    std::vector<char> buf(path, path + strlen(path) + 1);
    tounixdir(buf.data());
    return buf.data();
}

// The later of the modification and creation times.
long long entry_time(const struct stat& st) {
    return static_cast<long long>(st.st_mtime > st.st_ctime ? st.st_mtime : st.st_ctime);
}

// Looks path up with the record cleared first, so that the fields NTstat leaves read 0.
bool stat_entry(const char* path, struct stat* st) {
    memset(st, 0, sizeof *st);
    // Callers compare st_mode with YB_S_IFREG or YB_S_IFDIR by plain equality, so they rely on
    // NTstat to fill it with those bare values, not with permission bits added as in a POSIX stat.
    return NTstat(path, st, 1) == 0;
}

// A decimal option or preference read as sscanf reads a number: leading blanks, then the
// digits up to the first other character. No digits, or a sign, read as 0 (no limit).
uint64_t read_u64(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint64_t v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, so a number too large gives UINT64_MAX instead of wrapping to
        // a small limit. With 18446744073709551616, v is 1844674407370955161 at the last digit 6,
        // one above the bound, and the maximum is returned.
        if (v > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        v = v * 10 + digit;
    }
    return v;
}

// Stops at the first property that cannot be added, which leaves elem partly filled; the caller
// must treat false as a failure of the whole element.
bool add_props(PELEM elem, std::initializer_list<std::pair<const char*, std::string>> props) {
    for (const auto& [name, value] : props)
        if (!yb_list_addprop(elem, name, value.c_str())) return false;
    return true;
}

// Frees node, its following brothers and all that hangs below them. Brothers are handled by the
// loop and only sons by recursion, so the stack grows with the depth of the tree and not with the
// width of a folder.
void free_stat_tree(PDIR node) {
    while (node) {
        PDIR next = node->brother;
        free_stat_tree(node->son);
        yb_free(node->cpntname);
        yb_free(node);
        node = next;
    }
}

// Frees a chain of walk nodes with their subtrees and the two strings each node owns. It does not
// touch the father, so the caller must clear the father's son pointer afterwards.
void free_walk_nodes(PTREE node) {
    while (node) {
        PTREE next = node->brother_next;
        free_walk_nodes(node->son);
        yb_free(node->dirname);
        yb_free(node->filename);
        yb_free(node);
        node = next;
    }
}

// The counts that one pass of get_main_dir ranks by: files or bytes.
struct PassKind {
    uint64_t (*local)(PDIR);
    uint64_t (*total)(PDIR);
    const char* mark;
};
// Each pass pairs a folder's own count with its subtree count, and mark is the property that tells
// in the result which pass chose the folder.
const PassKind kNumberPass{[](PDIR d) -> uint64_t { return d->lnbfiles; },
                           [](PDIR d) -> uint64_t { return d->nbfiles; }, "NUMEROUS"};
const PassKind kVolumePass{[](PDIR d) { return d->ltotalsize; },
                           [](PDIR d) { return d->totalsize; }, "VOLUMOUS"};

// A folder whose own files reach percent of its subtree's. The products are wide so that
// percent times a large count or byte total does not wrap.
bool significant(const PassKind& k, PDIR d, int percent) {
    uint64_t local = k.local(d);
    if (local == 0) return false;
    // The division rounds down: with a total of 10 and percent 25 the need is 2, so 2 own files
    // are enough. A folder without files of its own has already been refused, which matters at
    // percent 0, where the need is 0.
    unsigned __int128 need =
        static_cast<unsigned __int128>(k.total(d)) * static_cast<unsigned>(percent) / 100;
    return local >= need;
}

// One pass: from the root down the chain of single, insignificant sons, then the start's sons
// (largest first) until their sum passes percent of the start's total.
bool main_dir_pass(const PassKind& k, int percent, PLIST records) {
    PDIR start = g_root;
    // The son is tested, not start itself, so start stops just above a significant only son and
    // that son becomes the candidate below. It also stops where the tree branches or ends.
    while (start->son && !start->son->brother && !significant(k, start->son, percent))
        start = start->son;
    YB_LOG_AS("get_main_dir", 7, "Start at %s", start->cpntname);
    unsigned __int128 threshold =
        static_cast<unsigned __int128>(k.total(start)) * static_cast<unsigned>(percent) / 100;
    unsigned __int128 sum = 0;
    // Relies on main_ptree_sort having put the largest son first. With a total of 100, percent 50
    // and sons of 40, 30 and 20, the sum is 40, then 70, which passes 50, so two folders are
    // recorded. A start without sons is its own single candidate.
    for (PDIR cand = start->son ? start->son : start; cand; cand = cand->brother) {
        PDIR cur = cand;
        while (cur->son && !cur->son->brother && !significant(k, cur, percent)) cur = cur->son;
        PELEM e = yb_list_addelem(records, nullptr);
        if (!e || !add_props(e, {{"DIRNAME", cur->cpntname},
                                 {"NBFILES", std::to_string(cur->nbfiles)},
                                 {"SIZE", std::to_string(cur->totalsize)},
                                 {k.mark, "1"}}))
            return false;
        // Adds the total of the folder recorded, which may be deeper than cand and so smaller. The
        // comparison is strict: at percent 100 the sum cannot pass the threshold, and the sons are
        // all recorded.
        sum += k.total(cur);
        if (sum > threshold || cand == start) break;
    }
    return true;
}

// Appends copies of the records whose DIRNAME result does not hold yet.
bool append_new(PLIST result, PLIST records) {
    for (PELEM e = records->phead; e; e = e->pnext) {
        const char* name = yb_list_getprop(e, "DIRNAME");
        // A folder chosen by both passes stays in the result once, with the mark of the pass that
        // came first.
        if (name && yb_list_finditem(result, nullptr, "DIRNAME", name)) continue;
        if (!yb_list_copy_elem(result, e)) return false;
    }
    return true;
}

// scan_file once the file has been looked up: st describes path (its folder and name), and
// unix_dir is that folder in slash form.
int scan_regular(const std::string& unix_dir, const char* name, const std::string& path,
                 struct stat st, PLIST list, unsigned inode, PLIST options) {
    const char* fn = "scan_file";
    // Only a regular file is opened: a fifo or device would block or never end, and a
    // symbolic link is not followed.
    if (st.st_mode != YB_S_IFREG) {
        YB_LOG_AS(fn, 3, "'%s' is not a regular file", path.c_str());
        YB_BADEND_AS(fn, 3);
        return 0;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    unsigned use_limit = 1;
    if (options) {
        uint64_t max = read_u64(yb_list_getlprop(options, "MAXSIZE"));
        uint64_t min = read_u64(yb_list_getlprop(options, "MINSIZE"));
        // A limit of 0 means no limit, and a file exactly at a limit is kept. A file left out by
        // its size returns 1, since that is a normal outcome, while 0 is kept for failures.
        if (max && size > max) {
            YB_LOG_AS(fn, 5, "Max size reach for file %s", path.c_str());
            return 1;
        }
        if (min && size < min) {
            YB_LOG_AS(fn, 5, "Min size not reach for file %s", path.c_str());
            return 1;
        }
        if (const char* u = yb_list_getlprop(options, "USE_CHECKSUM_LIMIT"))
            use_limit = static_cast<unsigned>(read_u64(u));
    }
    // A limit of 0 stays in force when USE_CHECKSUM_LIMIT is 0 or the preference is absent; then
    // each file with content gets a checksum and only an empty one goes without. With a limit of
    // 1000, a file of 1000 bytes has none and one of 1001 bytes has one.
    uint64_t limit = 0;
    if (use_limit) {
        const char* pref = getpref("CHECKSUM_LIMIT");
        if (pref)
            limit = read_u64(pref);
        else
            YB_LOG_AS(fn, 7, "Can't find CHECKSUM_LIMIT value (environement): no limit");
    }
    std::string checksum;
    // The content is read only for a checksum that is sent: a file at or below the limit is
    // described from its metadata alone.
    if (size > limit) {
        // Reached as the backup reaches it: its folder from "/" without following a link, the
        // file within that folder's descriptor, not followed if it has become a link since it
        // was looked up, so a folder on its path swapped for a link gives the index no
        // checksum of a file outside the tree.
        const yb_fd dir{ybp_dir_open_nofollow(unix_dir.empty() ? "/" : unix_dir.c_str(), -1)};
        // When the folder cannot be opened the second open is skipped, and the log below then
        // reports the error of the folder.
        yb_fd fd{dir.fd < 0 ? -1 : ybp_file_open_beneath(dir.fd, name, O_RDONLY | O_CLOEXEC, 0)};
        if (fd.fd < 0) {
            YB_LOG_AS(fn, 3, "Can't open file %s: %s", path.c_str(), strerror(errno));
            YB_BADEND_AS(fn, 3);
            return 0;
        }
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdlen = 0;
        if (!digest_stream(fd.fd, md, &mdlen, 0, "md5")) {
            // A read error: the file is described from its metadata alone, as a small one is,
            // rather than left out of the index (taken for removed) or given the digest of a
            // part; its backup reads it again and reports what fails.
            YB_LOG_AS(fn, 1, "Can't compute the checksum of %s: %s", path.c_str(),
                      strerror(errno));
        } else {
            char* hex = yb_convert_block2string(md, static_cast<int>(mdlen));
            if (!hex) {
                YB_BADEND_AS(fn, 1);
                return 0;
            }
            // The string object takes a copy, so the buffer from the conversion is released at
            // once.
            checksum = hex;
            yb_free(hex);
            // Size and modification time as the digest saw them (the creation time cannot
            // move).
            struct stat now;
            // st was passed by value, so this changes only the record built below. Without it, a
            // file that grew after the lookup would be listed with its old size beside the
            // checksum of its new content.
            if (fstat(fd.fd, &now) == 0) {
                st.st_size = now.st_size;
                st.st_mtime = now.st_mtime;
            }
        }
    } else {
        YB_LOG_AS(fn, 8, "Without checksum property");
    }
    // Types 0 and 1 are the folder records of add_dir_in_list, and 3 marks a file. A file has no
    // number in the walk, so its own inode is 0 and PARENT_INODE links it to its folder.
    PELEM e = yb_list_addelem(list, nullptr);
    bool ok = e && add_props(e, {{"FILENAME", name}, {"DIRNAME", unix_dir}});
    if (ok && !checksum.empty()) ok = yb_list_addprop(e, "CHECKSUM", checksum.c_str());
    ok = ok && add_props(e, {{"SIZE", std::to_string(static_cast<long long>(st.st_size))},
                             {"MTIME", std::to_string(entry_time(st))},
                             {"CPNT_INODE", "0"},
                             {"PARENT_INODE", std::to_string(inode)},
                             {"DEVID", "0"},
                             {"CPNT_TYPE", "3"}});
    if (!ok) {
        YB_LOG_AS(fn, 1, "Can't insert a new item");
        YB_BADEND_AS(fn, 1);
        return 0;
    }
    YB_LOG_AS(fn, 8, "Normal end");
    return 1;
}

}  // namespace

// Tells whether the last extension of name is one of the items of filter, which are separated by
// "|". "a.tar.gz" is tested as "gz", and a name without a dot or ending in one never matches. Only
// the extension is put in lower case, so the filter has to be written in lower case already.
int scan_match_extension(const char* filter, const char* name) {
    YB_LOG(9, "Entering");
    if (!filter || !name) {
        YB_BADEND(3);
        return 0;
    }
    const char* dot = strrchr(name, '.');
    if (!dot || !dot[1] || strlen(dot + 1) >= kExtMax) {
        YB_LOG(9, "Normal end: no extension");
        return 0;
    }
    char ext[kExtMax];
    // The length test above guarantees that the extension and its NUL fit in ext.
    strcpy(ext, dot + 1);
    yb_str_tolower(ext);
    size_t elen = strlen(ext);
    for (const char* item = filter;;) {
        const char* bar = strchr(item, '|');
        size_t len = bar ? static_cast<size_t>(bar - item) : strlen(item);
        // Lengths are compared first, so "jp" in the filter does not match "jpg". An empty item,
        // as in "jpg||png", is passed over.
        if (len && len == elen && !memcmp(item, ext, len)) {
            YB_LOG(9, "Normal end: match");
            return 1;
        }
        if (!bar) break;
        item = bar + 1;
    }
    YB_LOG(9, "Normal end: no match");
    return 0;
}

// ---- Main directories ------------------------------------------------------------------------

int cmp_nbfiles(PDIR a, PDIR b) {
    // Equal counts give 1, never 0, so only a negative result tells anything; main_ptree_sort
    // therefore tests just for less than zero. cmp_volume follows the same rule.
    return a->nbfiles < b->nbfiles ? -1 : 1;
}

int cmp_volume(PDIR a, PDIR b) {
    return a->totalsize < b->totalsize ? -1 : 1;
}

// Sorts the sons of node and of its brothers, and so on down the tree, largest first; the chain
// that node itself belongs to keeps its order. The arguments of cmp are swapped for this: for
// counts 10 and 3, cmp(3, 10) is negative, so 10 goes first.
void main_ptree_sort(PDIR node, ptree_cmp_func cmp) {
    if (!node || !cmp) return;
    for (PDIR d = node; d; d = d->brother) {
        if (!d->son) continue;
        std::vector<PDIR> sons;
        for (PDIR s = d->son; s; s = s->brother) sons.push_back(s);
        // Stable, so equal neighbours keep their order, as the neighbour exchange leaves them.
        std::stable_sort(sons.begin(), sons.end(), [cmp](PDIR x, PDIR y) { return cmp(y, x) < 0; });
        // Rebuilds the chain from the sorted vector. The last son must get a null brother, or the
        // old link would make the chain loop or run out of order.
        for (size_t i = 0; i < sons.size(); ++i)
            sons[i]->brother = i + 1 < sons.size() ? sons[i + 1] : nullptr;
        d->son = sons.front();
        main_ptree_sort(d->son, cmp);
    }
}

void ptree_display(PDIR node) {
    // Leaves before walking the tree when level 7 is not logged.
    if (!node || !yb_log_wants(7)) return;
    for (PDIR d = node; d; d = d->brother) {
        YB_LOG(7, "%s: %u files (%llu) Octets - (%u) files (%llu) Octets", d->cpntname, d->nbfiles,
               static_cast<unsigned long long>(d->totalsize), d->lnbfiles,
               static_cast<unsigned long long>(d->ltotalsize));
        ptree_display(d->son);
    }
}

// Takes one node out of the tree and frees it. Its sons are neither freed nor moved, so it must
// have none; treat_dir calls it only when the subtree counted no file, and then the sons have
// already removed themselves.
int ptree_remove_dir(PDIR node) {
    YB_LOG(9, "Entering");
    if (!node) {
        YB_BADEND(3);
        return 0;
    }
    if (node->father) {
        // Walks the links and not the nodes, so the first son and a later one are unlinked in the
        // same way.
        for (PDIR* link = &node->father->son; *link; link = &(*link)->brother) {
            if (*link == node) {
                *link = node->brother;
                break;
            }
        }
    } else if (node == g_root) {
        g_root = nullptr;
    }
    yb_free(node->cpntname);
    yb_free(node);
    YB_LOG(9, "Normal end");
    return 1;
}

// Counts the accepted files under dir and adds them to *nbfiles and *totalsize, which the caller
// must have set beforehand. A folder that holds such files keeps a node in the tree; one without
// any leaves no node. 0 means a stop or a failure, and after a stop the partly built nodes remain
// for get_main_dir to free.
int treat_dir(const char* dir, const char* filter, uint64_t minsize, uint64_t maxsize,
              uint32_t* nbfiles, uint64_t* totalsize, PDIR father, int* stop) {
    YB_LOG(8, "Entering");
    if (!dir || !nbfiles || !totalsize) {
        YB_BADEND(3);
        return 0;
    }
    if (stopped(stop)) {
        YB_LOG(3, "Has been stopped by program");
        YB_BADEND(3);
        return 0;
    }
    struct stat st;
    if (!stat_entry(dir, &st)) {
        YB_LOG(1, "Can't stat directory %s", dir);
        YB_BADEND(1);
        return 0;
    }
    DirListing listing(yb_opendir(dir));
    if (!listing.d) {
        // Counted as walked with nothing in it: an unreadable folder must not end the walk.
        YB_LOG(1, "Can't open directory %s %s", dir, strerror(errno));
        YB_LOG(8, "Normal end");
        return 1;
    }
    auto* node = static_cast<PDIR>(yb_malloc(sizeof(YBDIR)));
    if (!node) {
        YB_BADEND(1);
        return 0;
    }
    memset(node, 0, sizeof *node);
    if (!(node->cpntname = yb_mem_copy(dir))) {
        yb_free(node);
        YB_BADEND(1);
        return 0;
    }
    node->father = father;
    // The node is linked before its entries are read, so the subfolders can attach to it and an
    // interrupted walk leaves nothing that cannot be reached from g_root.
    if (father) {
        node->brother = father->son;
        father->son = node;
    } else {
        g_root = node;
    }

    uint32_t sub_files = 0, own_files = 0;
    uint64_t sub_bytes = 0, own_bytes = 0;
    std::string path;
    while (const char* name = yb_readdir(listing.d)) {
        // These two names are skipped at any depth, not only directly under "/".
        if (dot_entry(name) || !strcmp(name, "dev") || !strcmp(name, "proc")) continue;
        // The volume list of "/" holds "/" itself, which is not walked twice.
        if (!full_name(dir, name, &path) || path == dir) continue;
        if (!stat_entry(path.c_str(), &st)) continue;
        if (st.st_mode == YB_S_IFDIR) {
            uint32_t n = 0;
            uint64_t b = 0;
            // A subfolder that fails by itself is left out and the walk goes on; only a stop is
            // passed up. Each level keeps its directory open during the recursion, so the open
            // handles grow with the depth.
            if (treat_dir(path.c_str(), filter, minsize, maxsize, &n, &b, node, stop)) {
                sub_files += n;
                sub_bytes += b;
            } else if (stopped(stop)) {
                YB_BADEND(3);
                return 0;
            }
        } else if (st.st_mode == YB_S_IFREG) {
            uint64_t size = static_cast<uint64_t>(st.st_size);
            if ((minsize && size < minsize) || (maxsize && size > maxsize)) {
                YB_LOG(2, "File %s is too small or too big > excluded", path.c_str());
            } else if (filter && !scan_match_extension(filter, name)) {
                YB_LOG(2, "File %s is excluded: DONT match the regexp", path.c_str());
            } else {
                ++own_files;
                own_bytes += size;
            }
        } else {
            YB_LOG(2, "Unknown mode %d: '%s' is excluded", static_cast<int>(st.st_mode),
                   path.c_str());
        }
    }
    // With 2 accepted files of its own and 3 in subfolders, a folder gets nbfiles 5 and lnbfiles
    // 2; the difference between the two is what significant weighs.
    uint32_t files = sub_files + own_files;
    uint64_t bytes = sub_bytes + own_bytes;
    *nbfiles += files;
    *totalsize += bytes;
    if (files == 0) {
        ptree_remove_dir(node);
    } else {
        node->nbfiles = files;
        node->totalsize = bytes;
        node->lnbfiles = own_files;
        node->ltotalsize = own_bytes;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Returns a new list of the main folders below root, which the caller has to delete, or null on
// bad arguments, a failure or a stop. An empty list means that no file was accepted or that root
// could not be opened.
PLIST get_main_dir(const char* root, const char* filter, uint64_t minsize, uint64_t maxsize,
                   int percent, int* stop) {
    YB_LOG(8, "Entering");
    if (!root || percent < 0 || percent > 100) {
        YB_BADEND(3);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_main_dir_mutex);
    // Clears a stop left from an earlier run. A request made before this point, for example while
    // waiting for the mutex, is cleared as well.
    if (stop) std::atomic_ref<int>(*stop).store(0, std::memory_order_relaxed);
    g_root = nullptr;
    PLIST result = yb_list_newlist();
    if (!result) {
        YB_BADEND(1);
        return nullptr;
    }
    auto fail = [&]() -> PLIST {
        free_stat_tree(g_root);
        g_root = nullptr;
        yb_list_del(result);
        YB_BADEND(1);
        return nullptr;
    };
    uint32_t files = 0;
    uint64_t bytes = 0;
    if (!treat_dir(root, filter, minsize, maxsize, &files, &bytes, nullptr, stop)) return fail();
    if (!g_root) {
        YB_LOG(8, "Normal end: no accepted file");
        return result;
    }
    ptree_display(g_root);
    for (const PassKind* k : {&kNumberPass, &kVolumePass}) {
        // The tree is sorted again for each pass, because main_dir_pass expects the largest son
        // first by the same count it ranks by.
        main_ptree_sort(g_root, k == &kNumberPass ? cmp_nbfiles : cmp_volume);
        PLIST records = yb_list_newlist();
        bool ok = records && main_dir_pass(*k, percent, records) && append_new(result, records);
        if (records) yb_list_del(records);
        if (!ok) return fail();
    }
    free_stat_tree(g_root);
    g_root = nullptr;
    YB_LOG(8, "Normal end");
    return result;
}

// ---- Directory listing -----------------------------------------------------------------------

int sort_by_type_and_name(PELEM a, PELEM b) {
    // Both comparisons take b before a, so the result is the reverse of alphabetical order: "D"
    // against "F" gives a positive value. Names decide only when the types are equal or one is
    // missing.
    const char* ta = yb_list_getprop(a, "CPNT_TYPE");
    const char* tb = yb_list_getprop(b, "CPNT_TYPE");
    if (ta && tb && strcmp(ta, tb) != 0) return strcmp(tb, ta);
    const char* na = yb_list_getprop(a, "CPNT_NAME");
    const char* nb = yb_list_getprop(b, "CPNT_NAME");
    if (na && nb) return strcmp(nb, na);
    return 0;
}

// Lists one folder without going deeper; the list itself carries the folder's path as CPNT_NAME.
// The size limits and the filter apply to files only, so subfolders are kept whatever their name.
// Any error while building returns null and never a partial list.
PLIST get_dir_content(const char* dir, const char* filter, uint64_t minsize, uint64_t maxsize) {
    YB_LOG(8, "Entering");
    if (!dir) {
        YB_BADEND(3);
        return nullptr;
    }
    if (!yb_file_is_dir(dir)) {
        YB_LOG(3, "'%s' is not a directory", dir);
        YB_BADEND(3);
        return nullptr;
    }
    PLIST list = yb_list_newlist();
    if (!list || !yb_list_addlprop(list, "CPNT_NAME", dir)) {
        if (list) yb_list_del(list);
        YB_BADEND(1);
        return nullptr;
    }
    DirListing listing(yb_opendir(dir));
    if (!listing.d) {
        YB_LOG(1, "Can't open directory %s %s", dir, strerror(errno));
        yb_list_del(list);
        YB_BADEND(1);
        return nullptr;
    }
    std::string path;
    struct stat st;
    while (const char* name = yb_readdir(listing.d)) {
        if (dot_entry(name)) continue;
        // A name too long for a path ends the whole listing here, whereas the walks of treat_dir
        // and scan_directory pass over it.
        if (!full_name(dir, name, &path)) {
            yb_list_del(list);
            YB_BADEND(1);
            return nullptr;
        }
        if (path == dir || !stat_entry(path.c_str(), &st)) continue;
        const char* type;
        if (st.st_mode == YB_S_IFREG) {
            uint64_t size = static_cast<uint64_t>(st.st_size);
            if ((minsize && size < minsize) || (maxsize && size > maxsize)) {
                YB_LOG(9, "File %s is excluded: too big or too small > excluded ", path.c_str());
                continue;
            }
            if (filter && !scan_match_extension(filter, name)) {
                YB_LOG(9, "File %s is excluded: DONT match the regexp", path.c_str());
                continue;
            }
            type = "F";
        } else if (st.st_mode == YB_S_IFDIR) {
            type = "D";
        } else {
            YB_LOG(5, "Is not file, is not dir");
            continue;
        }
        PELEM e = yb_list_addelem(list, nullptr);
        if (!e ||
            !add_props(e, {{"CPNT_DISP", name},
                           {"CPNT_DIR", dir},
                           {"CPNT_NAME", name},
                           {"CPNT_TYPE", type},
                           {"CPNT_MTIME", std::to_string(entry_time(st))},
                           {"CPNT_SIZE", std::to_string(static_cast<long long>(st.st_size))}})) {
            YB_LOG(1, "Can't create new item list");
            yb_list_del(list);
            YB_BADEND(1);
            return nullptr;
        }
    }
    yb_list_sort(list, sort_by_type_and_name);
    YB_LOG(8, "Normal end");
    return list;
}

// ---- Scan walk -------------------------------------------------------------------------------

PTREE yb_tree_add_dir(PTREE father, const char* dirname, const char* name, uint16_t* counter) {
    YB_LOG(8, "Entering");
    if (!counter) {
        YB_BADEND(3);
        return nullptr;
    }
    auto* node = static_cast<PTREE>(yb_malloc(sizeof(YBTREE)));
    if (!node) {
        YB_BADEND(1);
        return nullptr;
    }
    memset(node, 0, sizeof *node);
    node->dirname = yb_mem_copy(dirname ? dirname : "");
    node->filename = yb_mem_copy(name ? name : "");
    if (!node->dirname || !node->filename) {
        // Either copy may have failed, and the other must still be released.
        yb_free(node->dirname);
        yb_free(node->filename);
        yb_free(node);
        YB_BADEND(1);
        return nullptr;
    }
    node->inode = (*counter)++;
    node->father = father;
    if (father) {
        node->brother_next = father->son;
        if (father->son) father->son->brother_prev = node;
        father->son = node;
    }
    YB_LOG(7, "Got added %s%c%s", node->dirname, '/', node->filename);
    YB_LOG(8, "Normal end");
    return node;
}

// Gives the next folder depth first: a son, else the next brother, else the nearest ancestor's
// next brother. Climbing frees the finished sons, so node must not be used once the call has had
// to climb. For a root with sons a and b, where a has a son c, leaving c frees c and returns b;
// leaving b frees a and b and returns null. The root itself is left to the caller.
PTREE yb_tree_get_next(PTREE node) {
    YB_LOG(9, "Entering");
    if (!node) return nullptr;
    if (node->son) return node->son;
    if (node->brother_next) return node->brother_next;
    for (PTREE cur = node;;) {
        PTREE father = cur->father;
        if (!father) {
            YB_LOG(8, "Normal end: walk over");
            return nullptr;
        }
        // The last brother has been passed, so the whole chain below father is finished. Clearing
        // father->son then keeps it from pointing to freed nodes.
        free_walk_nodes(father->son);
        father->son = nullptr;
        if (father->brother_next) return father->brother_next;
        cur = father;
    }
}

// Records one step of the walk through a folder: entering gives type 0 with ENTERRING, leaving
// gives type 1 with EXITING. inode and father_inode are the numbers given out by yb_tree_add_dir,
// not those of the file system. A folder that cannot be looked up is still recorded, with time 0.
int add_dir_in_list(PLIST list, const char* dirname, const char* name, unsigned father_inode,
                    unsigned inode, int entering) {
    YB_LOG(8, "Entering");
    if (!list || !dirname || !name) {
        YB_BADEND(3);
        return 0;
    }
    std::string path =
        strcmp(dirname, "/") == 0 ? std::string("/") + name : std::string(dirname) + "/" + name;
    struct stat st;
    long long mtime = stat_entry(path.c_str(), &st) ? entry_time(st) : 0;
    PELEM e = yb_list_addelem(list, nullptr);
    if (!e || !add_props(e, {{"CPNT_TYPE", entering ? "0" : "1"},
                             {entering ? "ENTERRING" : "EXITING", "1"},
                             {"DIRNAME", slash_form(dirname)},
                             {"FILENAME", name},
                             {"CPNTNAME", path},
                             {"MTIME", std::to_string(mtime)},
                             {"CPNT_INODE", std::to_string(inode)},
                             {"PARENT_INODE", std::to_string(father_inode)},
                             {"DEVID", "0"}})) {
        YB_LOG(1, "Can't insert a new item");
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Describes a single file by its folder and name. scan_directory does not come through here,
// because it has already looked the file up and calls scan_regular directly.
int scan_file(const char* dir, const char* name, PLIST list, unsigned inode, PLIST options) {
    YB_LOG(8, "Entering");
    if (!list) {
        YB_LOG(3, "Don't have the list");
        YB_BADEND(3);
        return 0;
    }
    std::string path;
    struct stat st;
    if (!dir || !name || !full_name(dir, name, &path) || !stat_entry(path.c_str(), &st)) {
        YB_LOG(3, "Failed to stat file '%s'", path.c_str());
        YB_BADEND(3);
        return 0;
    }
    return scan_regular(slash_form(dir), name, path, st, list, inode, options);
}

// Records the files of one folder in list and, when descend is set, hangs its subfolders on node
// for yb_tree_get_next to reach. Each path returns 1, even for a folder that is skipped or cannot
// be read, so the result does not tell whether anything was added. inode is this folder's number
// and becomes the parent of what is recorded.
int scan_directory(PTREE node, const char* dirname, const char* name, PLIST list, unsigned inode,
                   uint16_t* counter, PLIST options, int descend, int* stop) {
    YB_LOG(8, "Entering");
    std::string path;
    if (!dirname || !name || !full_name(dirname, name, &path)) {
        YB_BADEND(3);
        return 1;
    }
    const char* regexp = options ? yb_list_getlprop(options, "REGEXP") : nullptr;
    if (!is_backup_dir(path.c_str())) {
        YB_LOG(3, "Directory %s skipped: contain NOKELNO file", path.c_str());
        return 1;
    }
    DirListing listing(yb_opendir(path.c_str()));
    if (!listing.d) {
        YB_LOG(1, "Can't open directory %s %s", path.c_str(), strerror(errno));
        return 1;
    }
    const std::string unix_path = slash_form(path.c_str());
    std::string entry;
    struct stat st;
    while (const char* ename = yb_readdir(listing.d)) {
        if (stopped(stop)) {
            YB_LOG(3, "Has been stopped by program");
            // A stop only ends the reading; the subfolders found so far are still recorded below.
            break;
        }
        if (dot_entry(ename)) continue;
        // The listing of "/" can give "/" itself, which would otherwise be added as its own son
        // and walked again.
        if (!full_name(path.c_str(), ename, &entry) || entry == path) continue;
        if (!stat_entry(entry.c_str(), &st)) continue;
        if (st.st_mode == YB_S_IFREG) {
            if (regexp && !scan_match_extension(regexp, ename)) {
                YB_LOG(1, "Exclude %s : DONT match the regexp (%s)", entry.c_str(), regexp);
                continue;
            }
            // The result is ignored on purpose of the walk: one file that cannot be described does
            // not keep the rest of the folder out of the index.
            scan_regular(unix_path, ename, entry, st, list, inode, options);
        } else if (st.st_mode == YB_S_IFDIR && descend && node) {
            yb_tree_add_dir(node, path.c_str(), ename, counter);
        }
    }
    if (node) {
        // The entering records come after the folder's files and follow the chain order, which is
        // also the order in which the walk will visit the sons.
        for (PTREE son = node->son; son; son = son->brother_next)
            add_dir_in_list(list, son->dirname, son->filename, inode, son->inode, 1);
    }
    YB_LOG(8, "Normal end");
    return 1;
}

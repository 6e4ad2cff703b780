// yb_probe tree-compare SOURCE RESTORED: a restored tree against its source.
//   differs PATH content|type|mtime|mode   per difference (PATH relative, "." for the roots)
//   identical N files M folders            or: differs K
// A restored file or folder must have the source's permission bits (0777: the set-id bits are
// never restored). Entries found only in RESTORED count as a type difference. Exit 0
// identical, 1 differing, 2 usage.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "probe.h"

namespace {

struct Tally {
    long files = 0, folders = 0, differs = 0;
    void report(const std::string& rel, const char* what) {
        printf("differs %s %s\n", rel.c_str(), what);
        ++differs;
    }
};

std::set<std::string> names_of(const std::string& dir) {
    std::set<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.insert(n);
    }
    closedir(d);
    return out;
}

bool same_content(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

void compare(const std::string& src, const std::string& dst, const std::string& rel, Tally* t) {
    struct stat ss {
    }, ds{};
    if (lstat(src.c_str(), &ss) != 0) return;
    if (lstat(dst.c_str(), &ds) != 0 || (ss.st_mode & S_IFMT) != (ds.st_mode & S_IFMT)) {
        t->report(rel, "type");
        return;
    }
    if (S_ISDIR(ss.st_mode)) {
        ++t->folders;
        std::set<std::string> left = names_of(src), right = names_of(dst);
        for (const std::string& n : left)
            compare(src + "/" + n, dst + "/" + n, rel == "." ? n : rel + "/" + n, t);
        for (const std::string& n : right)
            if (!left.count(n)) t->report(rel == "." ? n : rel + "/" + n, "type");
    } else if (S_ISREG(ss.st_mode)) {
        ++t->files;
        if (ss.st_size != ds.st_size || !same_content(src, dst)) t->report(rel, "content");
    }
    if ((S_ISDIR(ss.st_mode) || S_ISREG(ss.st_mode)) && (ss.st_mode & 0777) != (ds.st_mode & 0777))
        t->report(rel, "mode");
    if (ss.st_mtime != ds.st_mtime) t->report(rel, "mtime");
}

}  // namespace

PROBE_COMMAND_NAMED(tree_compare, "tree-compare", "SOURCE RESTORED") {
    if (argc != 3) return probe_usage(argv[0]);
    struct stat st {};
    if (lstat(argv[1], &st) != 0) {
        fprintf(stderr, "no such source: %s\n", argv[1]);
        return PROBE_FAILED;
    }
    Tally t;
    compare(argv[1], argv[2], ".", &t);
    if (t.differs) {
        printf("differs %ld\n", t.differs);
        return PROBE_FAILED;
    }
    printf("identical %ld files %ld folders\n", t.files, t.folders);
    return PROBE_OK;
}

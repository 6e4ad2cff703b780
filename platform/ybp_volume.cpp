/*
 * Finds which mount a path lies on and what kind of drive that is. A path is first made absolute
 * and free of links by ybp_volume_resolve, then matched by ybp_mount_find against the table parsed
 * from mountinfo, and ybp_mount_type classifies the mount found by its file system and sysfs. The
 * table is read afresh on each query, so no state is shared between calls and an index is good
 * only for the vector it was found in.
 */
#include "ybp_volume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// mountinfo escapes blanks, tabs, line feeds and backslashes in paths as \ooo.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte (\377 is 255). \040 gives 0 *
        // 64 + 4 * 8 + 0 = 32, a blank; a backslash without three such digits is copied as it
        // stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The fields are views into line, so they are valid only while the text behind it lives.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) f.push_back(line.substr(start, i - start));
    }
    return f;
}

// Both halves must be numbers to their end, and the outputs are written only then: "8:1" gives 8
// and 1, while "8:" and "8:1x" are refused.
bool parse_devno(std::string_view s, unsigned* major, unsigned* minor) {
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) return false;
    std::string a(s.substr(0, colon)), b(s.substr(colon + 1));
    if (a.empty() || b.empty()) return false;
    char* end = nullptr;
    unsigned long ma = strtoul(a.c_str(), &end, 10);
    if (*end) return false;
    unsigned long mi = strtoul(b.c_str(), &end, 10);
    if (*end) return false;
    *major = static_cast<unsigned>(ma);
    *minor = static_cast<unsigned>(mi);
    return true;
}

bool is_network_fs(const std::string& t) {
    static const std::array<const char*, 17> kRemote = {
        "nfs",   "nfs4",       "cifs",      "smb3",        "smbfs",         "ncpfs",
        "afs",   "ceph",       "coda",      "9p",          "lustre",        "glusterfs",
        "davfs", "fuse.sshfs", "fuse.s3fs", "fuse.rclone", "fuse.glusterfs"};
    return std::any_of(kRemote.begin(), kRemote.end(), [&](const char* r) { return t == r; });
}

// Gives the first line without its line feed, or an empty string when the file cannot be read.
std::string read_small_file(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    if (in) std::getline(in, s);
    return s;
}

// Lexical normalisation of an absolute path: no ".", "..", empty components.
std::string normalise(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty() || part == ".") continue;
        // A ".." at the root has nothing to remove and is dropped, so "/a/../../b" becomes "/b".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

}  // namespace

std::vector<ybp_mount> ybp_mount_parse(std::string_view text) {
    std::vector<ybp_mount> mounts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        auto f = fields_of(line);
        // id parent major:minor root point options [optional...] - fstype source superoptions
        auto sep = std::find(f.begin(), f.end(), std::string_view("-"));
        // The number of optional fields varies, so the type and source are found from the "-" and
        // not by a fixed index. In "36 35 8:1 / /mnt rw shared:1 - ext4 /dev/sda1 rw" it stands at
        // index 7, after the six fixed fields, with the type and source right behind it. These
        // checks make f[2], f[4], sep[1] and sep[2] valid below.
        if (f.size() < 6 || sep == f.end() || sep - f.begin() < 6 || f.end() - sep < 3) continue;
        ybp_mount m;
        if (!parse_devno(f[2], &m.major, &m.minor)) continue;
        m.point = unescape(f[4]);
        if (m.point.empty() || m.point[0] != '/') continue;
        m.fstype = unescape(sep[1]);
        m.source = unescape(sep[2]);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::vector<ybp_mount> ybp_mount_table() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ybp_mount_parse(ss.str());
}

int ybp_mount_find(const std::vector<ybp_mount>& mounts, const std::string& path) {
    int best = -1;
    size_t best_len = 0;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const std::string& p = mounts[i].point;
        // The character after the prefix must be a separator: "/mnt" covers "/mnt" and "/mnt/a"
        // but not "/mnt2".
        bool covers = p == "/" || (path.compare(0, p.size(), p) == 0 &&
                                   (path.size() == p.size() || path[p.size()] == '/'));
        if (!covers) continue;
        size_t len = p == "/" ? 1 : p.size() + 1;
        // With >= the later of two mounts on the same point wins, which is the one that hides the
        // other.
        if (best < 0 || len >= best_len) {
            best = static_cast<int>(i);
            best_len = len;
        }
    }
    return best;
}

int ybp_mount_type(const ybp_mount& mount, const char* sysfs) {
    if (is_network_fs(mount.fstype)) return YBP_DRIVE_REMOTE;
    if (mount.major == 0) return YBP_DRIVE_FIXED;
    std::string root = sysfs ? sysfs : "/sys";
    std::string dev =
        root + "/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    char resolved[PATH_MAX];
    if (!realpath(dev.c_str(), resolved)) return YBP_DRIVE_FIXED;
    std::string dir = resolved;
    // A partition carries no removable flag of its own: the disk above it does.
    struct stat st;
    // The resolved directory of a partition lies inside its disk's, as in .../sda/sda1, so cutting
    // the last component gives the disk.
    if (stat((dir + "/partition").c_str(), &st) == 0) dir = dir.substr(0, dir.rfind('/'));
    return read_small_file(dir + "/removable") == "1" ? YBP_DRIVE_REMOVABLE : YBP_DRIVE_FIXED;
}

int ybp_mount_is_volume(const ybp_mount& mount) {
    if (mount.point == "/") return 1;
    if (is_network_fs(mount.fstype)) return 1;
    return mount.source.compare(0, 5, "/dev/") == 0 && mount.major != 0 ? 1 : 0;
}

std::string ybp_volume_resolve(const char* path) {
    if (!path || path[0] != '/') return {};
    // ".." is taken out before links are followed, so "/link/../x" becomes "/x" wherever link
    // points.
    std::string norm = normalise(path);
    // Resolve the longest prefix that exists, then put the rest back on lexically.
    std::string head = norm, tail;
    char resolved[PATH_MAX];
    while (true) {
        // Each failure moves the last component of head to the front of tail. For "/a/b/c" where
        // only /a exists and links to /x, head ends as "/a" and tail as "b/c", giving "/x/b/c".
        // The loop ends at "/" at the latest.
        if (realpath(head.c_str(), resolved)) {
            std::string r = resolved;
            if (!tail.empty()) r = normalise(r + "/" + tail);
            return r;
        }
        if (head == "/") return norm;
        size_t cut = head.rfind('/');
        std::string last = head.substr(cut + 1);
        tail = tail.empty() ? last : last + "/" + tail;
        head = cut == 0 ? "/" : head.substr(0, cut);
    }
}

int ybp_volume_type(const char* path) {
    std::string abs = ybp_volume_resolve(path);
    if (abs.empty()) return YBP_DRIVE_UNKNOWN;
    auto mounts = ybp_mount_table();
    int i = ybp_mount_find(mounts, abs);
    if (i < 0) return YBP_DRIVE_UNKNOWN;
    return ybp_mount_type(mounts[static_cast<size_t>(i)], "/sys");
}

std::string ybp_volume_of(const char* path) {
    std::string abs = ybp_volume_resolve(path);
    if (abs.empty()) return {};
    auto mounts = ybp_mount_table();
    int i = ybp_mount_find(mounts, abs);
    return i < 0 ? std::string("/") : mounts[static_cast<size_t>(i)].point;
}

int ybp_volume_list(std::vector<std::string>* points) {
    if (!points) return -1;
    auto mounts = ybp_mount_table();
    // An empty table counts as unreadable, and *points is left untouched.
    if (mounts.empty()) return -1;
    points->clear();
    for (auto& m : mounts) {
        if (!ybp_mount_is_volume(m)) continue;
        struct stat st;
        if (stat(m.point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        points->push_back(m.point);
    }
    std::sort(points->begin(), points->end());
    // unique drops only neighbouring duplicates, so the sort must come first.
    points->erase(std::unique(points->begin(), points->end()), points->end());
    return 0;
}

// Scan of a generated tree of 100,000 small files, beside the shell tools that do the same work:
//   with checksums     scan_plugin_file  vs  find -print0 | xargs -0 md5sum   (target: <= 1x)
//   without checksums  scan_plugin_file  vs  find -printf '%s %T@ %p\n'      (target: <= 1.5x)
// Each figure is the best of a few runs over a warm page cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dv_scan.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_list.h"

namespace {

constexpr int kDirs = 100;
constexpr int kFilesPerDir = 1000;
constexpr int kRuns = 3;

double best_of(const std::function<bool()>& fn) {
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!fn()) return -1;
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

bool make_tree(const std::string& root) {
    std::string content;
    for (int i = 0; i < 40; ++i) content += "kelno scan bench ";
    for (int d = 0; d < kDirs; ++d) {
        std::string dir = root + "/d" + std::to_string(d / 10) + "/e" + std::to_string(d);
        std::filesystem::create_directories(dir);
        for (int f = 0; f < kFilesPerDir; ++f) {
            std::string path = dir + "/file" + std::to_string(f) + ".dat";
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return false;
            // Sizes and contents differ from file to file.
            std::string text = content.substr(0, 100 + (f * 7 + d) % 500) + std::to_string(f);
            bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            close(fd);
            if (!ok) return false;
        }
    }
    return true;
}

// Runs the walk and checks that it found every file.
bool scan(const std::string& root) {
    int code = 0;
    char message[YB_SCAN_MSG_SIZE];
    PLIST list = scan_plugin_file(nullptr, root.c_str(), nullptr, nullptr, &code, message);
    if (!list) return false;
    int files = 0;
    for (PELEM e = list->phead; e; e = e->pnext) {
        const char* type = yb_list_getprop(e, "CPNT_TYPE");
        if (type && type[0] == '3') ++files;
    }
    yb_list_del(list);
    return files == kDirs * kFilesPerDir;
}

bool shell(const std::string& command) {
    return system(command.c_str()) == 0;
}

void report(const char* what, double ours, double theirs, double target) {
    double ratio = ours / theirs;
    printf("%-18s scan %.3f s   baseline %.3f s   ratio %.2f (target <= %.1f) %s\n", what, ours,
           theirs, ratio, target, ratio <= target ? "ok" : "SLOWER");
}

}  // namespace

int main(int argc, char** argv) {
    if (int rc = kt::bench_args(argc, argv,
                                "Prints the time to scan a generated tree of 100,000 small files, "
                                "with and without checksums, beside find | md5sum and find "
                                "-printf doing the same work.");
        rc >= 0)
        return rc;
    kt::TempDir tmp;  // the tree is removed also when the benchmark is interrupted
    std::string root = tmp / "tree";
    printf("generating %d files under %s\n", kDirs * kFilesPerDir, root.c_str());
    if (!make_tree(root)) {
        fprintf(stderr, "cannot make the tree\n");
        return 1;
    }
    // Warm the cache once for everybody.
    shell("find '" + root + "' -type f -print0 | xargs -0 cat > /dev/null");

    unsetpref("CHECKSUM_LIMIT");
    double ours_md5 = best_of([&] { return scan(root); });
    double find_md5 = best_of(
        [&] { return shell("find '" + root + "' -type f -print0 | xargs -0 md5sum > /dev/null"); });

    // A limit above every size: no file carries a checksum, so none is computed.
    setpref("CHECKSUM_LIMIT", "1000000000");
    double ours_stat = best_of([&] { return scan(root); });
    double find_stat =
        best_of([&] { return shell("find '" + root + "' -printf '%s %T@ %p\\n' > /dev/null"); });
    unsetpref("CHECKSUM_LIMIT");

    if (ours_md5 < 0 || find_md5 < 0 || ours_stat < 0 || find_stat < 0) {
        fprintf(stderr, "a run failed\n");
        return 1;
    }
    report("with checksums", ours_md5, find_md5, 1.0);
    report("without checksums", ours_stat, find_stat, 1.5);
    return 0;
}

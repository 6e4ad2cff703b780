// The backup and restore driver shared by the group role's tasks and `standin drive`.
#include "driver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fw_trans.h"
#include "yb_trans.h"

bool drive_answer(PTRANS t, const DriveLastRow& on_last) {
    if (!t) return false;
    bool ok = false;
    for (int rows = 0; rows < 100000; ++rows) {
        yb_trans_args row;
        int last = 0;
        if (!row.read(t, &last)) break;
        if (last) {
            on_last(row.count, row.values, row.types);
            ok = true;
            break;
        }
    }
    yb_trans_close(t);
    return ok;
}

uint32_t drive_scan_time(time_t mtime, time_t ctime) {
    return static_cast<uint32_t>(std::max(mtime, ctime));
}

bool drive_answer_skipped(int count, void** values, int* types) {
    const yb_trans_answer a = yb_trans_read_answer(&kDorvBkpExec, count, values, types);
    return !a.success && a.result == TRANS_ERROR && a.code == kDriveSkipped;
}

bool drive_answer_fate_unknown(int count, void** values, int* types) {
    const yb_trans_answer a = yb_trans_read_answer(&kDorvBkpExec, count, values, types);
    return !a.success && a.result == TRANS_ERROR &&
           (a.code == kDriveStorageCut || a.code == kDriveStorageGarbled);
}

namespace {

// What the walk sends as a file: a regular file, or a symbolic link (never followed), which
// filewright answers as skipped.
bool sent_as_file(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode); }

// One DORV_BKP_EXEC; *stored (may be null) tells whether the answer says the block is stored.
bool backup_block(PSESS s, uint32_t storage, const std::string& path, uint16_t flag,
                  uint32_t when, bool folder, BackupSink& sink, bool* stored = nullptr) {
    uint32_t snid = sink.block_snid(path, flag, when, folder);
    if (stored) *stored = false;
    // A block whose record could not be made is never sent: its answer could not be kept.
    if (snid == 0) return false;
    auto answered = [&](int n, void** av, int* aty) {
        if (stored) *stored = yb_trans_read_answer(&kDorvBkpExec, n, av, aty).success;
        sink.block_answer(path, flag, snid, n, av, aty);
    };
    return drive_transaction<kDorvBkpExec>(s, answered, storage, path.c_str(), snid, flag, when);
}

// A file whose content block failed gets no cosmetic block: it would take space on the
// storage under a number that no index names, never to be removed.
bool backup_file(PSESS s, uint32_t storage, const std::string& path, const struct stat& st,
                 BackupSink& sink) {
    uint32_t when = drive_scan_time(st.st_mtime, st.st_ctime);
    bool content = false;
    if (!backup_block(s, storage, path, 2, when, false, sink, &content)) return false;
    if (content && !backup_block(s, storage, path, 1, when, false, sink)) return false;
    sink.component_end(path, false, when);
    return true;
}

bool backup_walk(PSESS s, uint32_t storage, const std::string& dir, int depth,
                 BackupSink& sink) {
    struct stat st {};
    if (depth > 64 || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    uint32_t when = drive_scan_time(st.st_mtime, st.st_ctime);
    if (!sink.unchanged(dir, st, true)) {
        if (!backup_block(s, storage, dir, 1, when, true, sink)) return false;
        sink.component_end(dir, true, when);
    }
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = dir == "/" ? dir : dir + "/";
    for (const std::string& n : names) {
        std::string path = prefix + n;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (!backup_walk(s, storage, path, depth + 1, sink)) return false;
        } else if (sent_as_file(st) && sink.wanted(path, st) &&
                   !sink.unchanged(path, st, false)) {
            if (!backup_file(s, storage, path, st, sink)) return false;
        }
    }
    return true;
}

}  // namespace

bool drive_backup_tree(PSESS s, uint32_t storage, const std::string& folder, BackupSink& sink) {
    return backup_walk(s, storage, folder, 0, sink);
}

bool drive_backup_file(PSESS s, uint32_t storage, const std::string& path, BackupSink& sink,
                       bool* skipped) {
    struct stat st {};
    *skipped = false;
    if (lstat(path.c_str(), &st) != 0 || !sent_as_file(st)) return false;
    if (!sink.wanted(path, st) || sink.unchanged(path, st, false)) {
        *skipped = true;
        return true;
    }
    return backup_file(s, storage, path, st, sink);
}

bool drive_restore(PSESS s, yb_list* list, const DriveLastRow& on_last) {
    return drive_transaction<kDorvRstExec>(s, on_last, list);
}

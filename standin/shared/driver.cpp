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

// A round's size: its blocks, and the bytes of its files (so that a round of large files ends
// soon enough for its answers to be recorded while the task runs).
constexpr size_t kRoundBlocks = 64;
constexpr int64_t kRoundBytes = 16 << 20;

// The components the walk found to send, sent a round at a time.
class Rounds {
public:
    Rounds(PSESS s, uint32_t storage, BackupSink& sink) : s_(s), storage_(storage), sink_(sink) {}

    // A component to send; its round is sent once it is full. false when an exchange failed.
    bool add(const std::string& path, const struct stat& st, bool folder) {
        pending_.push_back({path, st, folder});
        blocks_ += folder ? 1 : 2;
        if (!folder) bytes_ += st.st_size;
        return blocks_ >= kRoundBlocks || bytes_ >= kRoundBytes ? send() : true;
    }

    // Sends the components found so far and ends the round (the sink's writes of the walk
    // done). false when an exchange failed.
    bool send() {
        std::vector<DriveBlock> planned;
        for (const Pending& p : pending_) {
            const uint32_t when = drive_scan_time(p.st.st_mtime, p.st.st_ctime);
            if (!p.folder) planned.push_back({p.path, 2, when, false, p.st.st_size});
            planned.push_back({p.path, 1, when, p.folder, p.folder ? 0 : p.st.st_size});
        }
        if (!planned.empty()) sink_.round_begin(planned);
        bool ok = true;
        for (const Pending& p : pending_) {
            if (p.folder) {
                const uint32_t when = drive_scan_time(p.st.st_mtime, p.st.st_ctime);
                ok = backup_block(s_, storage_, p.path, 1, when, true, sink_);
                if (ok) sink_.component_end(p.path, true, when);
            } else {
                ok = backup_file(s_, storage_, p.path, p.st, sink_);
            }
            if (!ok) break;
        }
        sink_.round_end();
        pending_.clear();
        blocks_ = 0;
        bytes_ = 0;
        return ok;
    }

private:
    struct Pending {
        std::string path;
        struct stat st;
        bool folder;
    };
    PSESS s_;
    uint32_t storage_;
    BackupSink& sink_;
    std::vector<Pending> pending_;
    size_t blocks_ = 0;
    int64_t bytes_ = 0;
};

bool backup_walk(const std::string& dir, int depth, BackupSink& sink, Rounds& rounds) {
    struct stat st {};
    if (depth > 64 || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (!sink.unchanged(dir, st, true) && !rounds.add(dir, st, true)) return false;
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
            if (!backup_walk(path, depth + 1, sink, rounds)) return false;
        } else if (sent_as_file(st) && sink.wanted(path, st) &&
                   !sink.unchanged(path, st, false)) {
            if (!rounds.add(path, st, false)) return false;
        }
    }
    return true;
}

}  // namespace

bool drive_backup_tree(PSESS s, uint32_t storage, const std::string& folder, BackupSink& sink) {
    Rounds rounds(s, storage, sink);
    // What the walk found before it stopped is sent all the same.
    const bool walked = backup_walk(folder, 0, sink, rounds);
    return rounds.send() && walked;
}

bool drive_backup_file(PSESS s, uint32_t storage, const std::string& path, BackupSink& sink,
                       bool* skipped) {
    struct stat st {};
    *skipped = false;
    if (lstat(path.c_str(), &st) != 0 || !sent_as_file(st)) return false;
    Rounds rounds(s, storage, sink);
    if (!sink.wanted(path, st) || sink.unchanged(path, st, false)) {
        *skipped = true;
        return rounds.send();
    }
    return rounds.add(path, st, false) && rounds.send();
}

bool drive_restore(PSESS s, yb_list* list, const DriveLastRow& on_last) {
    return drive_transaction<kDorvRstExec>(s, on_last, list);
}

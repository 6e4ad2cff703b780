// The backup index of the group daemon: per host, every file and folder that a backup run
// stored (path, type, FILEID) and one version of it per run (BACKUPID, size, MODTIME). The
// run records its counts beside its BACKUPID. The restore browser reads it; the backup task
// (backup.cpp) writes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Entry types.
constexpr int kIndexFile = 1;
constexpr int kIndexFolder = 2;

// One version of an entry.
struct BackupIndexEntry {
    int64_t fileid = 0;    // the entry's id, the same in every run
    std::string path;      // absolute path on the host, slash form
    int type = kIndexFile;  // kIndexFile or kIndexFolder
    int64_t size = 0;      // bytes (0 for a folder)
    int64_t modtime = 0;   // seconds since the epoch
    int64_t backupid = 0;  // the run that stored this version
};

// One backup run of a host.
struct BackupRun {
    int64_t backupid = 0;
    int64_t host = 0, grp = 0, action = 0, task = 0, storage = 0;
    int64_t started = 0, finished = 0;  // seconds since the epoch; finished 0 while running
    std::string state;                  // "running", "done" or "failed"
    int64_t totalfile = 0, donefile = 0, totalvolume = 0, donevolume = 0;
};

// Creates the index tables when missing (each function below does it too). false on failure.
bool backup_index_schema(void);

// A new run of host's backup (action id, task, storage; 0 when none): its BACKUPID, 0 on
// failure.
int64_t backup_index_begin_run(int64_t host, int64_t grp, int64_t action, int64_t task,
                               int64_t storage);
// One version of path stored by the run: the entry is made the first time the host's path is
// seen (its FILEID kept afterwards; a type change keeps the id and takes the new type). The
// FILEID, 0 on failure.
int64_t backup_index_record(int64_t backupid, int64_t host, const std::string& path, int type,
                            int64_t size, int64_t modtime);
// The counts of a run still going, as its answers come (its state left as it is).
bool backup_index_run_counts(int64_t backupid, int64_t totalfile, int64_t donefile,
                             int64_t totalvolume, int64_t donevolume);
// The run's counts and end: state "done" or "failed".
bool backup_index_end_run(int64_t backupid, const std::string& state, int64_t totalfile,
                          int64_t donefile, int64_t totalvolume, int64_t donevolume);

// The host's runs, oldest first.
std::vector<BackupRun> backup_index_runs(int64_t host);
// The host's last run (any state); false when it has none.
bool backup_index_last_run(int64_t host, int64_t grp, BackupRun* out);
// The versions of the host's entries stored by the run backupid, by path; backupid 0: the
// newest version of every entry.
std::vector<BackupIndexEntry> backup_index_entries(int64_t host, int64_t backupid = 0);
// The newest version of the host's files (folders left out) whose path starts with prefix
// (one ending in '/') and comes after `after`, in path order, at most limit of them.
std::vector<BackupIndexEntry> backup_index_files_under(int64_t host, const std::string& prefix,
                                                       const std::string& after, int64_t limit);
// Every version of one entry, oldest first.
std::vector<BackupIndexEntry> backup_index_versions(int64_t host, int64_t fileid);

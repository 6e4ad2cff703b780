// What a restore reads from a storage, from the group's block records (restore_list.cpp): one
// version of each component, named to the worker only when the storage holds every block of
// that version (a file: its content and its cosmetic block, both stored by the same backup; a
// folder: its cosmetic block); otherwise the component is a failed element that says which of
// its blocks the storage lacks. A component is never restored from part of its blocks: a file
// without its content would be written empty, one without its cosmetic block dated 1970.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "yb_list.h"

// The stored blocks of one backup run of a component, by storage.
struct RestoreVersion {
    struct Held {
        int64_t content = 0, stat = 0;  // block numbers, 0: not on that storage
        int64_t mode_time = 0;
        std::string checksum;  // the content's MD5 at backup; empty when unknown
    };
    std::string cpntname;
    int64_t cpnttype = 1;  // 2 a folder
    int64_t task = 0;      // the backup task that stored the version; 0: none stored
    std::map<int64_t, Held> on;

    // Whether the storage holds every block of the version.
    bool whole_on(int64_t storage) const;
    // The storage to read the version from: preferred when it holds it whole, else the first
    // that does, else the first that holds its content, else the first that holds a block of
    // it, else preferred.
    int64_t best_storage(int64_t preferred) const;
};

// Every stored block of the initiator's backups, by component, for the picks below.
class RestoreBlocks {
public:
    explicit RestoreBlocks(int64_t initiator);
    // The component's newest version stored by a backup task up to bound (every task when 0):
    // the run that found it unchanged sent nothing, and its version is the one stored before.
    // task 0 when none.
    RestoreVersion version(const std::string& cpntname, int64_t bound = 0) const;
    // The newest version of every component, in path order (a folder before what it holds).
    std::vector<RestoreVersion> newest() const;

private:
    struct Row {
        int64_t task, storage, flag, snid, cpnttype, mode_time;
        std::string checksum;
    };
    std::map<std::string, std::vector<Row>> rows_;  // newest task first
};

// The backup task of a run of the backup index (0: a run without one, as `index add` makes):
// the newest blocks up to it are the run's version of a component.
int64_t restore_run_task(int64_t backupid);
// Whether some storage holds whole the version of the index entry path (a file; a folder
// always counts) that the run backupid stored; a run without a backup task counts as held.
bool restore_version_held(const RestoreBlocks& blocks, const std::string& path, bool folder,
                          int64_t backupid);

// Appends the element of version v read from storage to list when the storage holds it whole,
// else to failed the element failed with the reason. redir: the folder the restore writes
// under, empty for the components' own places. false when the element could not be made.
bool restore_list_add(const RestoreVersion& v, int64_t storage, const std::string& redir,
                      yb_list* list, yb_list* failed);

// The blocks a running restore reads, which the retention leaves to its next drop: the
// numbers of list's elements noted for task on storage (to be made in the same write
// transaction as the list, so that no drop chooses between the two), forgotten once the task
// has ended (restore_list_done, else when it is no longer open).
bool restore_list_note_reading(int64_t task, int64_t storage, yb_list* list);
void restore_list_done(int64_t task);
std::set<int64_t> restore_list_reading(int64_t storage);

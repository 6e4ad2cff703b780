// The group daemon's side of a backup and a restore, written once: the task role's "serv_task"
// driver and `standin drive` both run it over a session on which "serv_fs" has been started.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "yb_list.h"
#include "yb_sess.h"
#include "yb_trans_desc.h"

// The code of filewright's answer to a component it does not back up (a symbolic link, a
// fifo, a socket, a device): the component is skipped, not failed.
constexpr int32_t kDriveSkipped = 27;
// The codes of filewright's answer when its connection with the storage node broke (2) or the
// node's answer made no sense (3): the block may have landed all the same.
constexpr int32_t kDriveStorageCut = 2;
constexpr int32_t kDriveStorageGarbled = 3;

// The values of a transaction's last answer row (owned by the driver, valid during the call).
using DriveLastRow = std::function<void(int count, void** values, int* types)>;

// Reads the rows of the transaction t (null: it could not be sent) up to the last one, whose
// values go to on_last, and closes it. false when the exchange failed.
bool drive_answer(PTRANS t, const DriveLastRow& on_last);

// Sends one transaction of a worker, built from its description D (a single request row) and
// reads its answer as drive_answer does.
template <const yb_trans_desc& D, class... V>
bool drive_transaction(PSESS s, const DriveLastRow& on_last, const V&... values) {
    return drive_answer(yb_trans_send_desc<D>(s, 1, values...), on_last);
}

// One block of a round of the backup walk.
struct DriveBlock {
    std::string path;
    uint16_t flag = 0;  // 1 cosmetic, 2 content
    uint32_t when = 0;
    bool folder = false;
    int64_t size = 0;  // of the file, 0 for a folder
};

// What the backup walk asks of its caller. The walk goes in rounds of a few dozen blocks (a
// few MiB of files at most): it lists a round's blocks (round_begin) before it sends the first,
// then sends them one by one, then ends the round (round_end), so that a sink may record a
// round's blocks in one write and their answers in another.
class BackupSink {
public:
    virtual ~BackupSink() = default;
    // The blocks of the next round, in the order block_snid will be asked for them (a file's
    // cosmetic block is not asked for when its content block failed).
    virtual void round_begin(const std::vector<DriveBlock>& blocks) { (void)blocks; }
    // The round's blocks were sent and answered, or the walk stopped within it: a block listed
    // and not asked for was never sent. Also called once at the walk's end.
    virtual void round_end() {}
    // A write that may wait for the round's end (it then runs with the round's answers); now,
    // by default.
    virtual void later(std::function<void()> write) { write(); }
    // The snid of the next block (flag 1 cosmetic, 2 content) of path, before its transaction;
    // 0 when none could be given (the block is then not sent and the walk stops).
    virtual uint32_t block_snid(const std::string& path, uint16_t flag, uint32_t when,
                                bool folder) = 0;
    // The last answer row of that block's DORV_BKP_EXEC.
    virtual void block_answer(const std::string& path, uint16_t flag, uint32_t snid, int count,
                              void** values, int* types) = 0;
    // Whether the walk backs the file up (a folder's files are asked one by one); all by default.
    virtual bool wanted(const std::string& path, const struct stat& st) {
        (void)path, (void)st;
        return true;
    }
    // Whether the component (a folder, or a file the sink wants) is as its last backup stored
    // it, so that its blocks are not sent again; none is by default.
    virtual bool unchanged(const std::string& path, const struct stat& st, bool folder) {
        (void)path, (void)st, (void)folder;
        return false;
    }
    // Every block of the component has been answered.
    virtual void component_end(const std::string& path, bool folder, uint32_t when) {
        (void)path, (void)folder, (void)when;
    }
};

// DORV_BKP_EXEC over the folder (no trailing slash): the folder itself as one cosmetic block,
// then its entries by name, folders walked in turn, files as a content block then a cosmetic
// block (a block of both would be restored without its times); a component the sink finds
// unchanged sends nothing (a folder's entries are still walked). A symbolic link is never
// followed: it is sent as a file, as a scan finds it, and filewright answers it as skipped
// (kDriveSkipped), so that the user is told. A component whose answer is a failure does not
// stop the walk. false when the folder is not one or an exchange failed.
bool drive_backup_tree(PSESS s, uint32_t storage, const std::string& folder, BackupSink& sink);

// DORV_BKP_EXEC of one file (a content block, then a cosmetic block) when it is a regular file
// or a symbolic link the sink wants and finds changed: false when it is neither or an exchange
// failed; *skipped tells a file left out by the sink.
bool drive_backup_file(PSESS s, uint32_t storage, const std::string& path, BackupSink& sink,
                       bool* skipped);

// Whether the answer row of a DORV_BKP_EXEC is the failure (5, kDriveSkipped, text).
bool drive_answer_skipped(int count, void** values, int* types);

// Whether the answer row of a DORV_BKP_EXEC is a failure that leaves the block's fate on the
// storage unknown (kDriveStorageCut, kDriveStorageGarbled).
bool drive_answer_fate_unknown(int count, void** values, int* types);

// The time a backup gives a component: the later of its modification and change times.
uint32_t drive_scan_time(time_t mtime, time_t ctime);

// One DORV_RST_EXEC over the list; its last answer row goes to on_last.
bool drive_restore(PSESS s, yb_list* list, const DriveLastRow& on_last);

// `standin drive backup|restore ...`: exit status 0, 1 or 2.
int standin_drive(int argc, char** argv);

// A task of the database (role_task.cpp): the service its driver runs on (false when there is
// no such task), and its driver run over a session on which that service has started, the
// task then marked done or failed.
bool drive_task_service(int64_t id, std::string* service);
bool drive_queued_task(PSESS s, int64_t id);

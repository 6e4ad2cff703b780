// Block records: numbers given once, copies and migrations recorded as they are answered, and
// the storage's check task (see blocks.h).
#include "blocks.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "answer.h"
#include "block_queries.h"
#include "db.h"
#include "standin.h"
#include "storage_answers.h"
#include "vault_trans.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_trans_desc.h"

namespace {

// Blocks per DORV_CPY_BLOCK and per DORV_RM_FILE: a round's records follow its answer, so a
// task that dies part-way leaves at most one round to the check.
constexpr size_t kCopyRound = 64;
constexpr size_t kRemoveRound = 256;

// The destination records a copy made, each with the copy task whose answer settles it: until
// then the record is not stored, and it is that task (not the block's backup task, which the
// record keeps) whose end hands it to the check.
//
// The left-over records whose block a check found missing, with the time (seconds on the
// monotonic clock, which all the processes of this machine share) of the first such check: a
// worker that outlived its task may still be sending the block, so the record stays (and keeps
// the number) until a later check finds the block, or until kMissingGrace has passed.
bool schema() {
    static bool done = false;
    auto lock = db_lock();
    // Another process of the stand-in may add the column at the same time: its ALTER wins.
    auto has_datasize = [] {
        return db_int("SELECT COUNT(*) FROM pragma_table_info('blocks') WHERE name = 'datasize'",
                      {}, 0) > 0;
    };
    if (!done)
        done = db_exec("CREATE TABLE IF NOT EXISTS block_copies(storage INTEGER NOT NULL, "
                       "snid INTEGER NOT NULL, task INTEGER NOT NULL, PRIMARY KEY(storage, snid))") &&
               db_exec("CREATE TABLE IF NOT EXISTS block_missing(storage INTEGER NOT NULL, "
                       "snid INTEGER NOT NULL, since INTEGER NOT NULL, PRIMARY KEY(storage, snid))") &&
               // The last number each storage gave: numbers only grow, whatever records go.
               db_exec("CREATE TABLE IF NOT EXISTS block_counters(storage INTEGER PRIMARY KEY, "
                       "last INTEGER NOT NULL)") &&
               // Blocks that a restore could not decrypt or whose content differed.
               db_exec("CREATE TABLE IF NOT EXISTS block_damaged(storage INTEGER NOT NULL, "
                       "snid INTEGER NOT NULL, PRIMARY KEY(storage, snid))") &&
               // The size of each block file as the node stored it (DATASIZE of its answer),
               // which the storage's check compares with the node's word.
               (has_datasize() || db_exec("ALTER TABLE blocks ADD COLUMN datasize INTEGER") ||
                has_datasize());
    return done;
}

// The storage's next count block numbers, under the write transaction the caller holds: the
// last of them (the first is last - count + 1), one more than the last the storage gave (or
// than its highest record, for a storage numbered before the counter was kept), so that a
// number dropped with its record never names another block. 0 on failure.
int64_t next_snids(int64_t storage, int64_t count = 1) {
    std::vector<DbRow> rows;
    if (count < 1 ||
        !db_exec("INSERT INTO block_counters(storage, last) SELECT ?1, COALESCE(MAX(snid), 0) + "
                 "?2 FROM blocks WHERE storage = ?1 ON CONFLICT(storage) DO UPDATE SET last = "
                 "MAX(last, (SELECT COALESCE(MAX(snid), 0) FROM blocks WHERE storage = ?1)) + ?2 "
                 "RETURNING last",
                 {storage, count}, &rows) ||
        rows.empty())
        return 0;
    return db_as_int(rows[0][0]);
}

// How long a left-over block found missing may still arrive: longer than a block of the
// largest file a backup takes (300 MB) needs on a slow link of 4 Mbit/s. A block that lands
// later still is a file without a record (space, never a wrong restore).
constexpr int64_t kMissingGrace = 15 * 60;

int64_t monotonic_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// DORV_RM_FILE of the storage's blocks snids on the session, recorded as the task's answer: the
// numbers the answer says removed.
std::set<int64_t> remove_blocks(PSESS s, int64_t task, int64_t storage,
                                const std::vector<int64_t>& snids) {
    std::set<int64_t> removed;
    const StandinList list = blocks_snid_list(storage, snids, true);
    if (!list) return removed;
    auto answered = [&](int n, void** v, int* ty) {
        drive_record_answer(task, kDorvRmFile.name)(n, v, ty);
        // An element without RESULT is one the worker did not mark failed.
        std::vector<int64_t> said;
        standin_rm_file_answer(n, v, ty, storage, true, &said, nullptr);
        removed.insert(said.begin(), said.end());
    };
    drive_transaction<kDorvRmFile>(s, answered, list.get());
    return removed;
}

// Drops the not-stored records of the storage whose blocks are removed.
void drop_removed(int64_t storage, const std::set<int64_t>& removed) {
    DbTxn txn;
    if (!txn.ok()) return;
    for (int64_t snid : removed) {
        db_exec("DELETE FROM blocks WHERE storage = ? AND snid = ? AND stored = 0",
                {storage, snid});
        db_exec("DELETE FROM block_copies WHERE storage = ? AND snid = ?", {storage, snid});
        db_exec("DELETE FROM block_missing WHERE storage = ? AND snid = ?", {storage, snid});
    }
    txn.commit();
}

// DORV_CHECK_DB of the storage's blocks snids on the session, recorded as the task's answer:
// false when it was not answered, else the numbers found and those found missing.
bool check_blocks(PSESS s, int64_t task, int64_t storage, const std::vector<int64_t>& snids,
                  std::set<int64_t>* found, std::set<int64_t>* missing) {
    const StandinList list = blocks_snid_list(storage, snids, false);
    if (!list) return false;
    bool answered = false;
    auto on_last = [&](int n, void** v, int* ty) {
        drive_record_answer(task, kDorvCheckDb.name)(n, v, ty);
        if (standin_check_db_answer(n, v, ty, found, missing)) answered = true;
    };
    return drive_transaction<kDorvCheckDb>(s, on_last, static_cast<uint32_t>(storage),
                                           list.get()) &&
           answered;
}

}  // namespace

yb_list_ptr blocks_snid_list(int64_t storage, const std::vector<int64_t>& snids,
                             bool with_storage) {
    StandinList list(yb_list_newlist());
    if (!list) return nullptr;
    const std::string sid = dec(storage);
    for (int64_t snid : snids) {
        PELEM e = standin_new_elem(list.get());
        if (!e) return nullptr;
        yb_list_addprop(e, "SNID", dec(snid).c_str());
        if (with_storage) yb_list_addprop(e, "STORAGEID", sid.c_str());
    }
    return list;
}

std::vector<int64_t> blocks_add(int64_t storage, int64_t task,
                                const std::vector<BlockRecord>& blocks) {
    std::vector<int64_t> snids;
    if (!schema()) return snids;
    DbTxn txn;
    // The round's numbers taken at once.
    const int64_t last =
        txn.ok() && !blocks.empty() ? next_snids(storage, static_cast<int64_t>(blocks.size())) : 0;
    int64_t snid = last - static_cast<int64_t>(blocks.size());
    for (const BlockRecord& b : blocks) {
        if (last <= 0 || ++snid > UINT32_MAX ||
            !db_exec("INSERT INTO blocks(storage, snid, task, cpntname, flag, cpnttype, "
                     "mode_time, size, stored) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 0)",
                     {storage, snid, task, b.cpntname, b.flag, b.cpnttype, b.mode_time, b.size}))
            break;
        snids.push_back(snid);
    }
    if (snids.size() != blocks.size() || !txn.commit()) {
        YB_LOG(1, "Task %lld: no record for %zu blocks (from %s) on storage %lld: not sent",
               static_cast<long long>(task), blocks.size(),
               blocks.empty() ? "" : blocks[0].cpntname.c_str(), static_cast<long long>(storage));
        return {};
    }
    return snids;
}

void blocks_answered(int64_t storage, int64_t snid, int64_t task, bool stored,
                     const std::string& checksum, int64_t datasize) {
    if (stored)
        db_exec("UPDATE blocks SET stored = 1, checksum = COALESCE(?, checksum), datasize = ? "
                "WHERE storage = ? AND snid = ? AND task = ? AND stored = 0",
                {checksum.empty() ? DbValue(nullptr) : DbValue(checksum),
                 datasize >= 0 ? DbValue(datasize) : DbValue(nullptr), storage, snid, task});
    else
        db_exec("DELETE FROM blocks WHERE storage = ? AND snid = ? AND task = ? AND stored = 0",
                {storage, snid, task});
}

namespace {

// A property's decimal number, or -1 when it holds none.
int64_t prop_number(PELEM e, const char* name) {
    int64_t v = 0;
    const char* text = yb_list_getprop(e, name);
    return text && parse_i64(text, &v) ? v : -1;
}

}  // namespace

void blocks_note_restore_answer(const yb_list* answered) {
    // The restore's codes of a block that came back and is not what was stored.
    constexpr int64_t kDecryptFailed = 13, kContentDiffers = 26;
    if (!answered || !schema()) return;
    for (PELEM e = answered->phead; e; e = e->pnext) {
        const char* r = yb_list_getprop(e, "RESULT");
        const int64_t code = prop_number(e, "ERR_CODE"), storage = prop_number(e, "STORAGEID");
        if (!r || strcmp(r, "0") != 0 || storage < 0 ||
            (code != kDecryptFailed && code != kContentDiffers))
            continue;
        std::vector<int64_t> marked{prop_number(e, "CONTENT_SNID")};
        if (code == kDecryptFailed) marked.push_back(prop_number(e, "STAT_SNID"));
        for (int64_t snid : marked) {
            if (snid <= 0) continue;
            db_exec("INSERT OR IGNORE INTO block_damaged(storage, snid) SELECT storage, snid "
                    "FROM blocks WHERE storage = ? AND snid = ?",
                    {storage, snid});
            YB_LOG(3, "Storage %lld: block %lld of %s came back damaged from a restore: its file "
                      "is sent again by the next backup",
                   static_cast<long long>(storage), static_cast<long long>(snid),
                   yb_list_getprop(e, "CPNTNAME") ? yb_list_getprop(e, "CPNTNAME") : "?");
        }
    }
}

bool blocks_schema(void) {
    return schema();
}

bool blocks_damaged(int64_t storage, int64_t snid) {
    return schema() && db_int("SELECT COUNT(*) FROM block_damaged WHERE storage = ? AND snid = ?",
                              {storage, snid}, 0) > 0;
}

bool blocks_copy(PSESS s, int64_t task, int64_t src, int64_t dst, bool migrate) {
    if (!schema()) return false;
    std::vector<DbRow> rows;
    if (!db_exec("SELECT snid, cpntname FROM blocks WHERE storage = ? AND stored = 1 ORDER BY "
                 "snid",
                 {src}, &rows))
        return false;
    // A component's blocks (its content and cosmetic blocks, every version) go in one round,
    // in the order of its first block: a round that fails part-way never leaves a file's
    // content on one storage and its times on the other.
    std::vector<std::vector<int64_t>> components;
    {
        std::map<std::string, size_t> index;
        for (const DbRow& r : rows) {
            const auto [it, fresh] = index.emplace(db_as_text(r[1]), components.size());
            if (fresh) components.emplace_back();
            components[it->second].push_back(db_as_int(r[0]));
        }
    }
    for (size_t at = 0; at < components.size();) {
        // The round's destination records, made all at once under the write lock.
        std::map<int64_t, int64_t> round;  // destination number -> source number
        std::map<int64_t, size_t> component_of;  // destination number -> component
        {
            DbTxn txn;
            if (!txn.ok()) return false;
            for (size_t blocks = 0; at < components.size() && blocks < kCopyRound; ++at) {
                for (int64_t snid : components[at]) {
                    std::vector<DbRow> got;
                    const int64_t number = next_snids(dst);
                    if (number <= 0 || number > UINT32_MAX ||
                        !db_exec("INSERT INTO blocks(storage, snid, task, cpntname, flag, "
                                 "cpnttype, mode_time, checksum, size, datasize, stored) SELECT "
                                 "?1, ?4, task, cpntname, flag, cpnttype, mode_time, checksum, "
                                 "size, datasize, 0 FROM blocks WHERE storage = ?2 AND "
                                 "snid = ?3 AND stored = 1 RETURNING snid",
                                 {dst, src, snid, number}, &got))
                        return false;
                    if (got.empty()) continue;  // removed meanwhile
                    const int64_t to = db_as_int(got[0][0]);
                    if (!db_exec("INSERT INTO block_copies(storage, snid, task) VALUES(?, ?, ?)",
                                 {dst, to, task}))
                        return false;
                    round[to] = snid;
                    component_of[to] = at;
                    ++blocks;
                }
            }
            if (!txn.commit()) return false;
        }
        if (round.empty()) continue;
        StandinList list(yb_list_newlist());
        if (!list) return false;
        for (const auto& [to, from] : round) {
            PELEM e = standin_new_elem(list.get());
            if (!e) return false;
            yb_list_addprop(e, "SRC_STORAGEID", dec(src).c_str());
            yb_list_addprop(e, "DST_STORAGEID", dec(dst).c_str());
            yb_list_addprop(e, "SRC_SNID", dec(from).c_str());
            yb_list_addprop(e, "DST_SNID", dec(to).c_str());
        }
        // The answer's word on each block: stored on the destination, or not (nothing of it
        // is there). A block it does not name stays to the check.
        std::set<int64_t> stored, refused;
        bool whole = false;
        auto answered = [&](int n, void** v, int* ty) {
            drive_record_answer(task, kDorvCpyBlock.name)(n, v, ty);
            whole = standin_cpy_block_answer(n, v, ty, dst, round, &stored, &refused);
        };
        const bool exchanged = drive_transaction<kDorvCpyBlock>(s, answered, list.get());
        // A component the destination did not store whole is not recorded there: the blocks of
        // it that landed stay not stored, for the destination's check to remove once the task
        // has ended, and a migration leaves the component on the source.
        std::set<size_t> partial;
        for (const auto& [to, from] : round)
            if (!stored.count(to)) partial.insert(component_of[to]);
        for (auto it = stored.begin(); it != stored.end();)
            it = partial.count(component_of[*it]) ? stored.erase(it) : std::next(it);
        std::vector<int64_t> moved;
        {
            DbTxn txn;
            if (!txn.ok()) return false;
            for (int64_t to : stored) {
                db_exec("UPDATE blocks SET stored = 1 WHERE storage = ? AND snid = ?", {dst, to});
                db_exec("DELETE FROM block_copies WHERE storage = ? AND snid = ?", {dst, to});
                // The source's record now names a block to remove: not stored, it is listed
                // nowhere, and the check removes it should the removal below not be answered.
                if (migrate) {
                    db_exec("UPDATE blocks SET stored = 0 WHERE storage = ? AND snid = ?",
                            {src, round[to]});
                    moved.push_back(round[to]);
                }
            }
            for (int64_t to : refused) {
                db_exec("DELETE FROM blocks WHERE storage = ? AND snid = ? AND stored = 0",
                        {dst, to});
                db_exec("DELETE FROM block_copies WHERE storage = ? AND snid = ?", {dst, to});
            }
            if (!txn.commit()) return false;
        }
        bool all_removed = true;
        if (!moved.empty()) {
            const std::set<int64_t> removed = remove_blocks(s, task, src, moved);
            drop_removed(src, removed);
            all_removed = removed.size() == moved.size();
        }
        if (!exchanged || !whole || stored.size() != round.size() || !all_removed) {
            YB_LOG(3, "Task %lld: %zu of %zu blocks stored on storage %lld in this round%s",
                   static_cast<long long>(task), stored.size(), round.size(),
                   static_cast<long long>(dst),
                   all_removed ? "" : ", not all removed at the source");
            return false;
        }
    }
    return true;
}

bool blocks_check(PSESS s, int64_t task, int64_t storage) {
    if (!schema()) return false;
    std::vector<DbRow> rows;
    if (!db_exec(kBlocksLeftOverSql, {storage}, &rows)) return false;
    YB_LOG(5, "Task %lld: %zu blocks of storage %lld left without their answer",
           static_cast<long long>(task), rows.size(), static_cast<long long>(storage));
    bool all = true;
    const int64_t now = monotonic_seconds();
    for (size_t at = 0; at < rows.size(); at += kRemoveRound) {
        std::vector<int64_t> snids;
        for (size_t i = at; i < rows.size() && i < at + kRemoveRound; ++i)
            snids.push_back(db_as_int(rows[i][0]));
        std::set<int64_t> found, missing;
        if (!check_blocks(s, task, storage, snids, &found, &missing)) return false;
        // The blocks that landed go, then their records.
        if (!found.empty()) {
            const std::set<int64_t> removed =
                remove_blocks(s, task, storage, std::vector<int64_t>(found.begin(), found.end()));
            drop_removed(storage, removed);
            if (removed.size() != found.size()) all = false;
        }
        // A block not there (yet): its record goes once it has been missing for the grace.
        std::set<int64_t> gone;
        for (int64_t snid : missing) {
            db_exec("INSERT OR IGNORE INTO block_missing(storage, snid, since) VALUES(?, ?, ?)",
                    {storage, snid, now});
            // A time from before this machine started again counts from now.
            db_exec("UPDATE block_missing SET since = ? WHERE storage = ? AND snid = ? AND "
                    "since > ?",
                    {now, storage, snid, now});
            if (db_int("SELECT since FROM block_missing WHERE storage = ? AND snid = ?",
                       {storage, snid}, now) <= now - kMissingGrace)
                gone.insert(snid);
        }
        drop_removed(storage, gone);
    }
    return all;
}

void blocks_queue_check(int64_t storage) {
    if (!storage || !schema()) return;
    const std::string one = std::string(kBlocksLeftOverSql) + " LIMIT 1";
    // Most ends leave nothing: look before taking the write lock.
    if (db_int(one.c_str(), {storage}, 0) == 0) return;
    DbTxn txn;
    if (!txn.ok() || db_int(one.c_str(), {storage}, 0) == 0 ||
        db_int("SELECT COUNT(*) FROM tasks WHERE kind = 'local' AND type = ? AND storage = ? AND "
               "state = 'open'",
               {kBlockCheckTaskType, storage}, 1) != 0)
        return;
    std::vector<DbRow> where;
    if (!db_exec("SELECT grp, host FROM storages WHERE id = ?", {storage}, &where) ||
        where.empty())
        return;
    if (db_exec("INSERT INTO tasks(grp, kind, type, initiator, ticket, storage, service) "
                "VALUES(?, 'local', ?, ?, ?, ?, 'serv_sn')",
                {where[0][0], kBlockCheckTaskType, where[0][1], db_new_ticket(), storage}) &&
        txn.commit())
        YB_LOG(3, "Storage %lld holds blocks whose answer was lost: check task queued",
               static_cast<long long>(storage));
}

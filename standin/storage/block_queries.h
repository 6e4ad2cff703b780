// The statements on the block records that run before and during every backup: the test of a
// component unchanged (once per component of the walk), the check's choice of the initiator's
// blocks, and the look for blocks left without their answer (at each task's end). A storage
// holds every host's blocks; each of these reads only the blocks of the one component, of the
// initiator or not stored yet, whatever the number of the others.
//
// The planner has no statistics, and the records' primary key (storage, snid) starts with a
// column each of these is asked about: left to itself, it took the key and read every record
// of the storage, for each component's test as for the check. Each statement names the index
// it goes through (INDEXED BY: one that cannot be used fails to prepare rather than read the
// whole storage), and a host's blocks are reached from its tasks (CROSS JOIN keeps the tasks
// the outer loop).
#pragma once

// The blocks of the newest run of the initiator (?3) that stored a block of the component (?2)
// on the storage (?1): flag, time, size (-1 unknown) and number, newest first. The run is found
// among the component's blocks on the storage, its blocks among the run's own.
constexpr const char* kBlocksOfLastRunSql =
    "SELECT b.flag, b.mode_time, COALESCE(b.size, -1), b.snid FROM blocks b INDEXED BY "
    "blocks_task WHERE b.storage = ?1 AND b.cpntname = ?2 AND b.stored = 1 AND b.task = (SELECT "
    "MAX(o.task) FROM blocks o INDEXED BY blocks_component JOIN tasks t ON t.id = o.task WHERE "
    "o.storage = ?1 AND o.cpntname = ?2 AND o.stored = 1 AND t.kind = 'backup' AND "
    "t.initiator = ?3) ORDER BY b.snid DESC";

// The initiator's (?2) stored blocks on the storage (?1), reached through its backup tasks:
// number, stored size (null when unknown) and when a check last found the block whole (null:
// never), by number.
constexpr const char* kBlocksOfInitiatorSql =
    "SELECT b.snid, b.datasize, k.at FROM tasks t CROSS JOIN blocks b INDEXED BY blocks_task ON "
    "b.task = t.id LEFT JOIN care_block_checks k ON k.storage = b.storage AND k.snid = b.snid "
    "WHERE t.initiator = ?2 AND t.kind = 'backup' AND b.storage = ?1 AND b.stored = 1 ORDER BY "
    "b.snid";
// 1 when the storage (?1) holds a stored block of the initiator (?2).
constexpr const char* kBlocksOfInitiatorAnySql =
    "SELECT 1 FROM tasks t CROSS JOIN blocks b INDEXED BY blocks_task ON b.task = t.id WHERE "
    "t.initiator = ?2 AND t.kind = 'backup' AND b.storage = ?1 AND b.stored = 1 LIMIT 1";

// The records of the storage (?) left not stored by a task that has ended: its blocks may
// have landed, and no answer will come for them. Through the index of the records not stored,
// which holds only those (a round's, until its answers).
constexpr const char* kBlocksLeftOverSql =
    "SELECT b.snid FROM blocks b INDEXED BY blocks_unstored LEFT JOIN block_copies c ON "
    "c.storage = b.storage AND c.snid = b.snid JOIN tasks t ON t.id = COALESCE(c.task, b.task) "
    "WHERE b.storage = ? AND b.stored = 0 AND t.state <> 'open' ORDER BY b.snid";

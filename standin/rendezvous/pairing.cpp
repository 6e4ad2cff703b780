// The rendezvous server's task transactions: RDVS_TASK_REGISTER, RDVS_PEER_REGISTER,
// RDVS_TASK_TOEXEC, RDVS_TASK_REJECT, RDVS_TASK_RUNNING, RDVS_TASK_CANCEL, and the pairing of
// RDVS_PEER_INFO (with RDVS_PEER_PORT and RDVS_PEER_GIVEUP) for the tasks of the database.
//
// Pairing: the ends of a task meet in the database (table pair_ends), so the roles of a scene
// may pair ends that reached different processes. An end waits for its partner by polling,
// which blocks only the thread serving its own session. The initiator (I) pairs with the
// server host (S); with a relay, the relay's leg "2" (R2) pairs with S and its leg "1" (R1)
// with I. The end that starts passively (S, R1) is answered --pair-delay ms before the other.
//
// The ends are handed a task in the order of their slots: the storage host (S) first, then the
// relay, then the initiator, each once the host it pairs with has taken the task, so that no
// end waits at the pairing for a host whose slots are all busy. A task queued behind a host's
// busy slots waits for one; the watch fails it, with the reason, once that host took no task
// for the slot wait (YB_WAIT_TASK_SLOT).
//
// Once answered, an end is followed on its session while its connector climbs the ladder: a
// connector drops its session here once it met its peer, gave up, or died, so the two ends of
// a pairing that met leave together. An end whose partner left alone (its connector killed)
// is told so: its session is ended, which its connector reads before its next attempt, and it
// gives up rather than climbing the rest of the ladder. An end of a relayed task is told as
// well when the relay's other leg gave up (an end that found no partner, or was told its
// partner is gone): the task can no longer be carried, and the ends still climbing (the storage
// host's connector among them) free their slots. A connector whose ladder ended without
// meeting its partner says so (RDVS_PEER_GIVEUP): its partner is told at once, and a pair whose
// ends all gave up is failed and handed on without waiting for a report of the task running.
// An end waiting behind a gateway's port other than its task's tells it (RDVS_PEER_PORT), and
// its partner asks for it. The group server's watch
// (pairing_watch_once) then fails a task whose connectors all ended, or never came, without
// starting it, with the reason; a direct task whose two hosts paired and could not meet is
// handed on to a relay host of the group as a new task.
#include "pairing.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "answer.h"
#include "db.h"
#include "group.h"
#include "peerconn.h"
#include "storage_care.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_nat_type.h"
#include "yb_waits.h"

namespace {

using List = StandinList;
constexpr int kPollMs = 20;
// The two ends of a pairing that met leave it within this time of each other (the initiator's
// RDVS_TASK_RUNNING follows as soon); an end still there this long after its partner left is
// told that the partner is gone.
constexpr int64_t kMeetMs = 5000;
// How often a followed end is looked at, and how long at most (the whole ladder: the three
// attempts on a shared address and the eleven of the ladder, 30 s each, and a margin). Its
// records are read again when this process changed a pairing or a task, and at least every
// kFollowReadMs for what another process changed.
constexpr int kFollowPollMs = 200;
constexpr int64_t kFollowReadMs = 1000;
constexpr int64_t kFollowMaxMs = 15 * 30 * 1000;
// A connector handed a task that has not asked for its peer within this time never comes (its
// taskwright died, or it did before its first request).
constexpr int64_t kComeMs = 90 * 1000;
// A task reported running whose initiator has not started it within this time never will.
constexpr int64_t kStartMs = 60 * 1000;

// The pairing's waits and holds are durations: measured on the monotonic clock, which every
// role of the stand-in on this machine shares, so a stepped wall clock neither ends nor
// prolongs them.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Group and host of the first two arguments, the host being the caller's and a member.
// On a refusal the (code, text) answer is sent and false returned.
bool caller_args(PTRANS t, int count, void** values, int* types, uint32_t cert, int want,
                 uint32_t* group, uint32_t* host, const char* name) {
    if (count != want || !arg_u4(count, values, types, 0, group) ||
        !arg_u4(count, values, types, 1, host)) {
        Answer().i4(TRANS_ERROR).s(std::string("Bad arguments of ") + name).send(t);
        return false;
    }
    if (*host != cert) {
        Answer().i4(TRANS_ERROR).s(kNotYours).send(t);
        return false;
    }
    if (!group_is_member(*group, *host)) {
        Answer().i4(TRANS_ERROR).s("Not a member of the group").send(t);
        return false;
    }
    return true;
}

int task_register(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, host = 0;
    yb_list* tasks = arg_list(count, values, types, 2);
    if (!caller_args(t, count, values, types, cert, 3, &group, &host, "RDVS_TASK_REGISTER"))
        return 1;
    if (!tasks) return Answer().i4(TRANS_ERROR).s("No task list").send(t);
    for (PELEM e = tasks->phead; e; e = e->pnext) {
        uint32_t task = 0;
        if (!parse_u32(yb_list_getprop(e, "TASKID"), &task)) continue;
        // A host registers its listed tasks at every poll: one already registered is looked at
        // without taking the writers' lock.
        if (db_int("SELECT COUNT(*) FROM task_registrations WHERE task = ? AND host = ?",
                   {static_cast<int64_t>(task), static_cast<int64_t>(host)}, 0) > 0)
            continue;
        // Only the open tasks of the group that concern the caller are taken.
        db_exec(
            "INSERT OR IGNORE INTO task_registrations(task, host) SELECT id, ? FROM tasks "
            "WHERE id = ? AND grp = ? AND state = 'open' AND kind != 'local' AND "
            "(initiator = ? OR server = ? OR relay = ?)",
            {static_cast<int64_t>(host), static_cast<int64_t>(task), static_cast<int64_t>(group),
             static_cast<int64_t>(host), static_cast<int64_t>(host), static_cast<int64_t>(host)});
    }
    return Answer().i4(TRANS_OK).s("Tasks registered").send(t);
}

int peer_register(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, host = 0;
    int32_t profile = 0, lp1 = 0;
    int16_t np = 0;
    if (!caller_args(t, count, values, types, cert, 5, &group, &host, "RDVS_PEER_REGISTER"))
        return 1;
    bool ok = arg_i4(count, values, types, 2, &profile) && arg_i4(count, values, types, 3, &lp1) &&
              arg_i2(count, values, types, 4, &np);
    if (!ok) return Answer().i4(TRANS_ERROR).s("Bad arguments of RDVS_PEER_REGISTER").send(t);
    db_exec("INSERT OR REPLACE INTO peers(host, grp, profile, lp1, np) VALUES(?, ?, ?, ?, ?)",
            {static_cast<int64_t>(host), static_cast<int64_t>(group),
             static_cast<int64_t>(static_cast<uint32_t>(profile)), static_cast<int64_t>(lp1),
             static_cast<int64_t>(np)});
    return Answer().i4(TRANS_OK).s("Peer registered").send(t);
}

int16_t nat_profile(uint32_t host);

// Profile bit that lets a host serve a task type as server.
int64_t provide_bit(int64_t type) {
    switch (type) {
        case 1:
            return 0x2;
        case 2:
            return 0x4;
        case 3:
            return 0x8;
        case 4:
            return 0x10;
        default:
            return 0;
    }
}

// Whether a peer host of a task has taken it (handed it, and it did not reject it): it has
// given the task one of its slots.
bool taken(const DbValue& task, const DbValue& peer) {
    return db_int("SELECT COUNT(*) FROM task_handed WHERE task = ? AND host = ? AND "
                  "state != 'rejected'",
                  {task, peer}, 0) > 0;
}

// A ready task that a host could not take for want of a free slot of its role waits for one:
// noted at the host's look (the first one that found its slots busy), and put ahead each time
// the host takes another task of that role, so that a task queued behind tasks that run waits
// as long as the host's slots keep freeing; the group's watch fails it once the host took
// nothing for the slot wait (pairing_watch_once).
void note_slot_wait(const DbValue& task, uint32_t host) {
    db_exec("INSERT OR IGNORE INTO task_slot_waits(task, host, since) VALUES(?, ?, ?)",
            {task, static_cast<int64_t>(host), now_ms()});
}

// The host took a task of a role (column: server or relay): the tasks that wait for one of its
// slots of that role see its slots move, and the task taken no longer waits.
void note_slot_taken(const DbValue& task, uint32_t host, const char* column) {
    db_exec("DELETE FROM task_slot_waits WHERE task = ? AND host = ?",
            {task, static_cast<int64_t>(host)});
    // The column name is one of the two above, never a request's.
    const std::string sql = std::string(
                                "UPDATE task_slot_waits SET since = ? WHERE host = ? AND task IN "
                                "(SELECT id FROM tasks WHERE ") +
                            column + " = ?)";
    db_exec(sql.c_str(), {now_ms(), static_cast<int64_t>(host), static_cast<int64_t>(host)});
}

// Whether a direct task is held back because an end's NAT type is not measured yet (its NAT
// test runs beside its first task list): a pair handed its task then would climb the ladder
// blind. Held until both types are known, for at most YB_WAIT_UNMEASURED_HOLD from the first
// hold, and never once an end has been handed it (both ends get it alike).
bool unmeasured_hold(const DbValue& task, uint32_t ini, uint32_t srv, bool relayed) {
    if (relayed) return false;
    if (yb_nat_type_of(nat_profile(ini)) != 0 && yb_nat_type_of(nat_profile(srv)) != 0)
        return false;
    if (db_int("SELECT COUNT(*) FROM task_handed WHERE task = ? AND state != 'rejected'", {task},
               0))
        return false;
    const int64_t now = now_ms();
    db_exec("INSERT OR IGNORE INTO task_held(task, since) VALUES(?, ?)", {task, now});
    const int64_t since = db_int("SELECT since FROM task_held WHERE task = ?", {task}, now);
    if (now - since >= static_cast<int64_t>(YB_WAIT_UNMEASURED_HOLD) * 1000) return false;
    YB_LOG(5, "Task %lld held: a NAT type of hosts %u and %u is not measured yet",
           static_cast<long long>(db_as_int(task)), ini, srv);
    return true;
}

int task_toexec(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, host = 0;
    int32_t p = 0;
    bool ok = count == 3 && arg_u4(count, values, types, 0, &group) &&
              arg_u4(count, values, types, 1, &host) && arg_i4(count, values, types, 2, &p);
    if (!ok) return Answer().i4(TRANS_ERROR).i4(1).s("Bad arguments of RDVS_TASK_TOEXEC").send(t);
    if (host != cert) return Answer().i4(TRANS_ERROR).i4(1).s(kNotYours).send(t);
    if (db_int("SELECT COUNT(*) FROM peers WHERE host = ? AND grp = ?",
               {static_cast<int64_t>(host), static_cast<int64_t>(group)}, 0) == 0)
        return Answer().i4(TRANS_ERROR).i4(101).s("Register as peer first").send(t);
    int64_t cycle = -1;
    parse_i64(db_host_setting(host, "CYCLE").c_str(), &cycle);

    // HAND_ALL=1 plays a server whose view of the host's free slots is stale: it hands every
    // ready task, so the host's own limits decide.
    const bool hand_all = db_host_setting(host, "HAND_ALL") == "1";
    const uint32_t profile = static_cast<uint32_t>(p);
    care_note_offer(host, group, profile);
    int server_slots = static_cast<int>((profile >> 16) & 0xFF);
    int relay_slots = static_cast<int>((profile >> 24) & 0xFF);
    List list(yb_list_newlist());
    if (!list) return Answer().i4(TRANS_ERROR).i4(1).s("Out of memory").send(t);
    // Open peer tasks of the group concerning the caller, registered by all their hosts and
    // not handed to the caller yet (a rejected one is handed again). A host asks at every
    // poll, and most polls find none: looked for before the write transaction, then again in
    // it.
    const char* const ready =
        "SELECT t.id, t.type, t.ticket, t.initiator, t.server, t.relay FROM tasks t "
        "WHERE t.grp = ? AND t.state = 'open' AND t.kind != 'local' AND "
        "(t.initiator = ? OR t.server = ? OR t.relay = ?) AND "
        "NOT EXISTS (SELECT 1 FROM task_handed h WHERE h.task = t.id AND h.host = ? AND "
        "h.state != 'rejected') AND "
        "(SELECT COUNT(*) FROM task_registrations r WHERE r.task = t.id AND "
        "(r.host = t.initiator OR r.host = t.server OR r.host = t.relay)) = "
        "(CASE WHEN t.relay = 0 THEN 2 ELSE 3 END) ORDER BY t.id";
    const std::initializer_list<DbValue> ready_args = {
        static_cast<int64_t>(group), static_cast<int64_t>(host), static_cast<int64_t>(host),
        static_cast<int64_t>(host), static_cast<int64_t>(host)};
    std::vector<DbRow> rows;
    db_exec(ready, ready_args, &rows);
    std::optional<DbTxn> txn;
    if (!rows.empty()) {
        txn.emplace();
        rows.clear();
        db_exec(ready, ready_args, &rows);
    }
    for (const DbRow& r : rows) {
        int64_t type = db_as_int(r[1]);
        int mode = db_as_int(r[3]) == host ? 0 : db_as_int(r[4]) == host ? 1 : 2;
        if (unmeasured_hold(r[0], static_cast<uint32_t>(db_as_int(r[3])),
                            static_cast<uint32_t>(db_as_int(r[4])), db_as_int(r[5]) != 0))
            continue;
        // A backup whose storage host offers no storage for writing waits here, its initiator
        // not handed it: the group's watch fails it with the reason (storage_care.cpp).
        if (mode == 0 && care_server_refuses(db_as_int(r[0]))) continue;
        // A backup whose storage is checked again, now that its host took it, waits for that.
        if (mode == 0 && care_holds_initiator(db_as_int(r[0]))) continue;
        // The ends are handed a task in the order of their slots, each once the host whose end
        // it pairs with has taken it: the storage host first (its slot), then the relay, then
        // the initiator. An end therefore waits at the pairing for a host that holds the task
        // and looks again within its cycle, never for one whose slots are all busy: a task
        // queued behind full slots waits here, its initiator not handed it, until the storage
        // host (and the relay) frees a slot and takes it.
        const bool relayed = db_as_int(r[5]) != 0;
        if (mode == 0 && (!taken(r[0], r[4]) || (relayed && !taken(r[0], r[5])))) continue;
        if (mode == 2 && !taken(r[0], r[4])) continue;
        if (mode == 1) {
            // A type that no profile flag offers (a file sent to a friend) needs a slot only.
            const int64_t bit = provide_bit(type);
            if (bit && !(profile & bit)) continue;
            if (server_slots <= 0 && !hand_all) {
                note_slot_wait(r[0], host);
                continue;
            }
            --server_slots;
            const bool waited =
                db_int("SELECT COUNT(*) FROM task_slot_waits WHERE task = ? AND host = ?",
                       {r[0], static_cast<int64_t>(host)}, 0) > 0;
            note_slot_taken(r[0], host, "server");
            care_at_slot(db_as_int(r[0]), waited);
        } else if (mode == 2) {
            if (!(profile & 0x20)) continue;
            if (relay_slots <= 0 && !hand_all) {
                note_slot_wait(r[0], host);
                continue;
            }
            --relay_slots;
            note_slot_taken(r[0], host, "relay");
        }
        PELEM e = yb_list_newelem();
        if (!e || !yb_list_insertelem(list.get(), e)) {
            if (e) yb_list_free_elem(e);
            break;
        }
        yb_list_addprop(e, "TASKID", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "MODE_SERVER", dec(mode).c_str());
        yb_list_addprop(e, "TYPE", dec(type).c_str());
        yb_list_addprop(e, "GROUPID", dec(group).c_str());
        yb_list_addprop(e, "TICKET", db_as_text(r[2]).c_str());
        db_exec(
            "INSERT OR REPLACE INTO task_handed(task, host, state, since) "
            "VALUES(?, ?, 'handed', ?)",
            {r[0], static_cast<int64_t>(host), now_ms()});
    }
    if (txn && !txn->commit())
        return Answer().i4(TRANS_ERROR).i4(1).s("State not writable").send(t);
    return Answer()
        .i4(TRANS_OK)
        .i4(static_cast<int32_t>(cycle))
        .list(list.get())
        .s("Tasks to run")
        .send(t);
}

// RDVS_TASK_REJECT, RDVS_TASK_RUNNING and RDVS_TASK_CANCEL: only for a task handed to the
// caller.
int task_given(PTRANS t, int count, void** values, int* types, uint32_t cert, int want,
               const char* name, const char* new_state) {
    yb_trans_args args{count, values, types};
    uint32_t group = 0, host = 0, task = 0;
    if (!caller_args(t, count, values, types, cert, want, &group, &host, name)) return 1;
    bool ok = arg_u4(count, values, types, 2, &task);
    uint32_t mode = 0;
    if (want == 4) ok = ok && arg_u4(count, values, types, 3, &mode);
    if (!ok) return Answer().i4(TRANS_ERROR).s(std::string("Bad arguments of ") + name).send(t);
    if (db_int(
            "SELECT COUNT(*) FROM task_handed h JOIN tasks t ON t.id = h.task "
            "WHERE h.task = ? AND h.host = ? AND t.grp = ?",
            {static_cast<int64_t>(task), static_cast<int64_t>(host), static_cast<int64_t>(group)},
            0) == 0)
        return Answer().i4(TRANS_ERROR).s("The task was not given to this host").send(t);
    if (new_state)
        db_exec("UPDATE task_handed SET state = ?, since = ? WHERE task = ? AND host = ?",
                {std::string(new_state), now_ms(), static_cast<int64_t>(task),
                 static_cast<int64_t>(host)});
    return Answer().i4(TRANS_OK).s(std::string(name) + " noted").send(t);
}

int task_reject(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    return task_given(t, count, values, types, cert, 4, "RDVS_TASK_REJECT", "rejected");
}

int task_running(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    return task_given(t, count, values, types, cert, 3, "RDVS_TASK_RUNNING", "running");
}

int task_cancel(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    return task_given(t, count, values, types, cert, 3, "RDVS_TASK_CANCEL", "cancelled");
}

struct End {
    std::string name;
    uint32_t host = 0;
    std::string ipaddr;
    int64_t local_port = 0;
    std::string obs_ip;
    int64_t obs_port = 0;
    int64_t emergency = 0;
    int64_t since = 0;
};

bool load_end(int64_t task, const std::string& name, int64_t since, End* out) {
    std::vector<DbRow> rows;
    if (!db_exec("SELECT host, ipaddr, local_port, obs_ip, obs_port, emergency, since "
                 "FROM pair_ends WHERE task = ? AND end_name = ? AND since >= ?",
                 {task, name, since}, &rows) ||
        rows.empty())
        return false;
    out->since = db_as_int(rows[0][6]);
    out->name = name;
    out->host = static_cast<uint32_t>(db_as_int(rows[0][0]));
    out->ipaddr = db_as_text(rows[0][1]);
    out->local_port = db_as_int(rows[0][2]);
    out->obs_ip = db_as_text(rows[0][3]);
    out->obs_port = db_as_int(rows[0][4]);
    out->emergency = db_as_int(rows[0][5]);
    return true;
}

std::string setting_or(uint32_t host, const char* name, const std::string& fallback) {
    std::string v = db_host_setting(host, name);
    return v.empty() ? fallback : v;
}

// The NAT profile the rendezvous server gives for a host: the NAT test's measure (the host
// setting NP), else open.
int16_t nat_profile(uint32_t host) {
    int64_t np = 0xFFFF;
    parse_i64(db_host_setting(host, "NP").c_str(), &np);
    return static_cast<int16_t>(static_cast<uint16_t>(np));
}

// Notes that an end's connector left its pairing: "left" (it dropped its session: met its
// peer, gave up or died), "nopeer" (its partner never came), "told" (its partner had left);
// an end that says it gave up its ladder is noted "gaveup" (peer_giveup).
void note_left(int64_t task, const std::string& name, int64_t since, const char* how) {
    db_exec(
        "UPDATE pair_ends SET left_ms = ?, how = ? WHERE task = ? AND end_name = ? AND "
        "since = ? AND left_ms = 0",
        {now_ms(), std::string(how), task, name, since});
}

// The ends of a relayed task's other pairing (the relay's other leg and its peer): when one of
// them gave up waiting for its partner or was told its partner is gone, this pairing can no
// longer carry the task. None for a direct task.
std::vector<std::string> other_pairing(const std::string& me, const std::string& partner) {
    const bool relayed = me[0] == 'R' || partner[0] == 'R';
    if (!relayed) return {};
    if (me == "I" || me == "R1") return {"R2", "S"};
    return {"I", "R1"};
}

// Follows an answered end on its session (see the top of the file) until its connector drops
// the session, or its partner left alone, or (a relayed task) the other leg's pairing gave up,
// and it is told so by the end of its session.
void follow_end(PTRANS t, int64_t task, const std::string& me, int64_t since, const End& partner) {
    const int fd = t->psess && t->psess->pconn ? t->psess->pconn->sockfd : -1;
    if (fd < 0) return;
    const int64_t until = since + kFollowMaxMs;
    const std::vector<std::string> others = other_pairing(me, partner.name);
    // The first look is at once; then as above.
    uint64_t seen_changes = db_pairing_changes() - 1;
    int64_t last_read = 0;
    int64_t seen_left = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, kFollowPollMs);
        if (r > 0) {
            // The connector dropped its session, or sends its next request on it (a relay's
            // first leg reports the task running): either way it left the pairing.
            note_left(task, me, since, "left");
            return;
        }
        if (r < 0 && errno != EINTR) return;
        const int64_t now = now_ms();
        if (now >= until) return;
        const uint64_t changes = db_pairing_changes();
        if (changes == seen_changes && now - last_read < kFollowReadMs &&
            !(seen_left && now - seen_left >= kMeetMs))
            continue;
        seen_changes = changes;
        last_read = now;
        std::vector<DbRow> rows;
        db_exec(
            "SELECT t.state, e.left_ms, e.how FROM tasks t LEFT JOIN pair_ends e ON "
            "e.task = t.id AND e.end_name = ? AND e.since = ? WHERE t.id = ?",
            {partner.name, partner.since, task}, &rows);
        const bool open = !rows.empty() && db_as_text(rows[0][0]) == "open";
        const int64_t partner_left = rows.empty() ? 0 : db_as_int(rows[0][1]);
        seen_left = partner_left;
        // A partner that said it gave up has not met this end: nothing is waited for.
        const bool partner_gave_up = partner_left && db_as_text(rows[0][2]) == "gaveup";
        const bool other_gave_up =
            !others.empty() &&
            db_int("SELECT COUNT(*) FROM pair_ends WHERE task = ? AND end_name IN (?, ?) AND "
                   "left_ms != 0 AND how IN ('nopeer', 'told', 'gaveup')",
                   {task, others[0], others[1]}, 0) > 0;
        if (!open || other_gave_up || partner_gave_up ||
            (partner_left && now - partner_left >= kMeetMs)) {
            YB_LOG(3, "End %s of task %lld: %s: its session is ended", me.c_str(),
                   static_cast<long long>(task),
                   !open             ? "the task is over"
                   : other_gave_up   ? "the relay's other leg gave up"
                   : partner_gave_up ? "its peer's connector gave up"
                                     : "its peer's connector left before they met");
            note_left(task, me, since, "told");
            shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// The ends a host plays in a task: I, S, or the relay's two legs.
std::vector<std::string> ends_of(uint32_t host, uint32_t ini, uint32_t srv, uint32_t rly) {
    if (host == ini) return {"I"};
    if (host == srv) return {"S"};
    if (rly && host == rly) return {"R1", "R2"};
    return {};
}

// A relay host of the group for two hosts that cannot meet directly: a member other than the
// two that offers the relay service (bit 0x20 of its registered profile) and whose NAT type
// lets each of its legs meet its peer; 0 when there is none.
uint32_t pick_relay(int64_t group, uint32_t ini, uint32_t srv) {
    std::vector<DbRow> rows;
    db_exec(
        "SELECT host, profile FROM peers WHERE grp = ? AND host != ? AND host != ? "
        "ORDER BY host",
        {group, static_cast<int64_t>(ini), static_cast<int64_t>(srv)}, &rows);
    for (const DbRow& r : rows) {
        const uint32_t h = static_cast<uint32_t>(db_as_int(r[0]));
        if (!(db_as_int(r[1]) & 0x20) || !group_is_member(static_cast<uint32_t>(group), h))
            continue;
        if (peerconn_role(pc_end::relay_to_initiator, nat_profile(h), nat_profile(ini)) ==
                pc_rung::none ||
            peerconn_role(pc_end::relay_to_server, nat_profile(h), nat_profile(srv)) ==
                pc_rung::none)
            continue;
        return h;
    }
    return 0;
}

// Copies a task's rows of the tables that hold what it was given beyond its record (a backup's
// selection, a restore's chosen parts and its job) to another task.
void copy_task_rows(int64_t from, int64_t to) {
    for (const char* table : {"backup_tasks", "restore_started", "jobs"}) {
        std::vector<DbRow> cols;
        db_exec("SELECT name FROM pragma_table_info(?)", {std::string(table)}, &cols);
        std::string names, picks;
        bool has_task = false;
        for (const DbRow& c : cols) {
            const std::string n = db_as_text(c[0]);
            names += (names.empty() ? "" : ", ") + n;
            picks += (picks.empty() ? "" : ", ") + (n == "task" ? std::string("?") : n);
            has_task = has_task || n == "task";
        }
        if (!has_task) continue;
        // The table and column names come from the schema, never from a request.
        const std::string sql = std::string("INSERT INTO ") + table + "(" + names + ") SELECT " +
                                picks + " FROM " + table + " WHERE task = ?";
        db_exec(sql.c_str(), {to, from});
    }
}

// A new task that carries a direct task on through the relay host: the same work, a new ticket.
int64_t hand_to_relay(int64_t task, uint32_t relay) {
    if (!db_exec("INSERT INTO tasks(grp, kind, type, initiator, server, relay, ticket, folder, "
                 "storage, dst, redir, service) SELECT grp, kind, type, initiator, server, ?, ?, "
                 "folder, storage, dst, redir, service FROM tasks WHERE id = ?",
                 {static_cast<int64_t>(relay), db_new_ticket(), task}))
        return 0;
    const int64_t id = db_last_id();
    copy_task_rows(task, id);
    db_exec("UPDATE tasks SET relay_task = ? WHERE id = ?", {id, task});
    return id;
}

std::string host_text(uint32_t host) {
    return "host " + dec(host);
}

// Why a task's connectors all ended without starting it, from what the pairing noted; a
// direct task whose hosts paired and left without meeting is handed to a relay host when the
// group has one.
std::string why_ended(int64_t task, int64_t group, uint32_t ini, uint32_t srv, uint32_t rly,
                      const std::vector<std::pair<uint32_t, std::string>>& fates) {
    // The told end's partner left first: it gave up its ladder (a rung that carried nothing) or
    // ended. A direct pair is then handed to a relay as one whose ladder ran out.
    std::string first;
    for (const auto& [host, how] : fates)
        if (how == "told") {
            for (const auto& [other, other_how] : fates)
                if (other != host && (other_how == "left" || other_how == "gaveup"))
                    first = "the connector of " + host_text(other) +
                            " ended before the two hosts met";
        }
    if (!first.empty() && rly) return first;
    for (const auto& [host, how] : fates)
        if (how == "nopeer") {
            // The partner: the relay for an end of a relayed task, else the other host.
            const uint32_t other = rly && host != rly ? rly : host == ini ? srv : ini;
            return "the connector of " + host_text(host) + " found no peer: that of " +
                   host_text(other) + " did not come";
        }
    for (const auto& [host, how] : fates)
        if (how == "never") return "the connector of " + host_text(host) + " never came";
    if (first.empty())
        for (const auto& [host, how] : fates)
            if (how == "told")
                return "the connector of " + host_text(host) + " was told its peer was gone";
    if (rly) return "the relay could not join the two hosts";
    const int16_t a = nat_profile(ini), b = nat_profile(srv);
    std::string why = first.empty()
                          ? "hosts " + dec(ini) + " and " + dec(srv) + " could not meet directly"
                          : first + ": hosts " + dec(ini) + " and " + dec(srv) +
                                " could not meet directly";
    if (peerconn_role(pc_end::initiator, a, b) == pc_rung::none)
        why +=
            " (NAT types " + dec(a & 0xFF) + " and " + dec(b & 0xFF) + ": no direct open can meet)";
    const uint32_t relay = pick_relay(group, ini, srv);
    if (!relay) return why + "; no host of the group can relay";
    const int64_t next = hand_to_relay(task, relay);
    if (!next) return why + "; the relay task could not be made";
    return why + "; handed to relay host " + dec(relay) + " as task " + dec(next);
}

// One task's look of the watch: failed (with its reason) once every connector handed it has
// ended or expired without starting it.
void watch_task(int64_t task, int64_t group, uint32_t ini, uint32_t srv, uint32_t rly,
                int64_t now) {
    std::vector<DbRow> handed;
    db_exec("SELECT host, state, since FROM task_handed WHERE task = ? AND state != 'rejected'",
            {task}, &handed);
    // An end that gave up waiting for its partner tells that the partner's connector, if it
    // has not asked for its peer by now, will not come in time to meet it.
    const bool abandoned = db_int(
                               "SELECT COUNT(*) FROM pair_ends WHERE task = ? AND "
                               "how = 'nopeer'",
                               {task}, 0) > 0;
    int64_t last = 0;
    int64_t told_ms = 0;  // when the last end told that its partner had gone was told so
    std::vector<std::pair<uint32_t, std::string>> fates;
    for (const DbRow& h : handed) {
        const uint32_t host = static_cast<uint32_t>(db_as_int(h[0]));
        const int64_t since = db_as_int(h[2]);
        if (db_as_text(h[1]) == "running") {
            // Its initiator met its peer: START_TASK follows at once, or never.
            if (now - since < kStartMs) return;
            fates.emplace_back(host, "unstarted");
            last = std::max(last, since);
            continue;
        }
        // The newest end of the host's connector since it was handed the task.
        std::vector<DbRow> end;
        for (const std::string& name : ends_of(host, ini, srv, rly)) {
            std::vector<DbRow> rows;
            db_exec(
                "SELECT left_ms, how, since FROM pair_ends WHERE task = ? AND end_name = ? "
                "AND since >= ?",
                {task, name, since}, &rows);
            if (!rows.empty() && (end.empty() || db_as_int(rows[0][2]) > db_as_int(end[0][2])))
                end = rows;
        }
        if (end.empty()) {
            if (!abandoned && now - since < kComeMs) return;
            fates.emplace_back(host, "never");
            last = std::max(last, abandoned ? since : since + kComeMs);
            continue;
        }
        const int64_t left = db_as_int(end[0][0]);
        if (!left) return;
        fates.emplace_back(host, db_as_text(end[0][1]));
        if (db_as_text(end[0][1]) == "told") told_ms = std::max(told_ms, left);
        last = std::max(last, left);
    }
    const bool last_told = told_ms && told_ms >= last;
    // No end met its partner when each gave up, was told its partner had gone, found none or
    // never came.
    const bool none_met = std::all_of(fates.begin(), fates.end(), [](const auto& f) {
        return f.second == "gaveup" || f.second == "told" || f.second == "nopeer" ||
               f.second == "never";
    });
    // Every end left: a pairing that met reports the task running within moments. An end told
    // that its partner had gone was told so kMeetMs after the partner left (or at once when the
    // partner said it gave up), and ends that all gave up met no one: nothing more comes.
    if (fates.empty() || (!last_told && !none_met && now - last < kMeetMs)) return;
    uint32_t unstarted = 0;  // a host that reported the task running
    for (const auto& f : fates)
        if (f.second == "unstarted") unstarted = f.first;
    DbTxn txn;
    if (!txn.ok() ||
        db_int("SELECT COUNT(*) FROM tasks WHERE id = ? AND state = 'open' AND started = 0", {task},
               0) == 0)
        return;
    // A relayed pairing met through the relay: its loss before the start is one cause to name.
    const std::string why =
        unstarted ? "the task was reported running by " + host_text(unstarted) +
                        (rly ? " (its ends met through relay " + host_text(rly) + ")" : "") +
                        " but its initiator never started it"
                  : why_ended(task, group, ini, srv, rly, fates);
    db_exec("UPDATE tasks SET state = 'failed', reason = ? WHERE id = ?", {why, task});
    if (txn.commit())
        YB_LOG(3, "Task %lld failed before it started: %s", static_cast<long long>(task),
               why.c_str());
}

}  // namespace

namespace {

// The end a host plays in a task and the end it pairs with, from its certificate and the
// lookup's leg value (0: a task's end; 1 and 2: the relay's legs toward I and S). false when the
// host has no such end.
bool end_of(uint32_t cert, int mode, uint32_t ini, uint32_t srv, uint32_t rly, std::string* me,
            std::string* partner, uint32_t* final_host) {
    if (rly && cert == rly && mode == 2)
        *me = "R2", *partner = "S", *final_host = srv;
    else if (rly && cert == rly && mode == 1)
        *me = "R1", *partner = "I", *final_host = ini;
    else if (mode == 0 && cert == ini)
        *me = "I", *partner = rly ? "R1" : "S", *final_host = srv;
    else if (mode == 0 && cert == srv)
        *me = "S", *partner = rly ? "R2" : "I", *final_host = ini;
    else
        return false;
    return true;
}

// The end the caller plays in a task of the group and its partner's; false after the refusal.
bool task_end(PTRANS t, uint32_t group, uint32_t task, uint32_t cert, int mode, std::string* me,
              std::string* partner) {
    std::vector<DbRow> rows;
    if (!db_exec("SELECT initiator, server, relay FROM tasks WHERE id = ? AND grp = ? AND "
                 "kind != 'local'",
                 {static_cast<int64_t>(task), static_cast<int64_t>(group)}, &rows) ||
        rows.empty()) {
        Answer().i4(TRANS_ERROR).s("No such task").send(t);
        return false;
    }
    uint32_t final_host = 0;
    if (!end_of(cert, mode, static_cast<uint32_t>(db_as_int(rows[0][0])),
                static_cast<uint32_t>(db_as_int(rows[0][1])),
                static_cast<uint32_t>(db_as_int(rows[0][2])), me, partner, &final_host)) {
        Answer().i4(TRANS_ERROR).s("This host has no end of the task").send(t);
        return false;
    }
    return true;
}

// RDVS_PEER_PORT (group, host, task, leg value, port): an end waiting behind a gateway that
// granted another port than its task's (another device of its home holds that one) tells it
// (port 1-65535), so that its partner aims there from its next span rather than at the ports
// of its ladder; port 0 asks for the partner's. Answer: status, the port (0: none told), text.
// Only the ends of the pairing in progress are read or written.
int peer_port(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t group = 0, host = 0, task = 0;
    int32_t mode = 0, port = 0;
    if (!caller_args(t, count, values, types, cert, 5, &group, &host, "RDVS_PEER_PORT")) return 1;
    if (!arg_u4(count, values, types, 2, &task) || !arg_i4(count, values, types, 3, &mode) ||
        !arg_i4(count, values, types, 4, &port) || port < 0 || port > 65535)
        return Answer().i4(TRANS_ERROR).s("Bad arguments of RDVS_PEER_PORT").send(t);
    std::string me, partner;
    if (!task_end(t, group, task, cert, mode, &me, &partner)) return 1;
    if (port > 0) {
        if (db_int("SELECT COUNT(*) FROM pair_ends WHERE task = ? AND end_name = ? AND "
                   "left_ms = 0",
                   {static_cast<int64_t>(task), me}, 0) == 0)
            return Answer().i4(TRANS_ERROR).s("No pairing of this end in progress").send(t);
        db_exec("UPDATE pair_ends SET granted = ? WHERE task = ? AND end_name = ? AND "
                "left_ms = 0",
                {static_cast<int64_t>(port), static_cast<int64_t>(task), me});
        YB_LOG(5, "End %s of task %u waits behind port %d", me.c_str(), task, port);
        return Answer().i4(TRANS_OK).i4(port).s("Port noted").send(t);
    }
    const int64_t granted = db_int(
        "SELECT granted FROM pair_ends WHERE task = ? AND end_name = ? AND left_ms = 0",
        {static_cast<int64_t>(task), partner}, 0);
    return Answer().i4(TRANS_OK).i4(static_cast<int32_t>(granted)).s("Peer port").send(t);
}

// RDVS_PEER_GIVEUP (group, host, task, leg value): the end's ladder ended without meeting its
// partner. Its pairing in progress is left at once ("gaveup"): its partner is told so without
// waiting, and a pair whose ends all gave up is handed on without waiting for a report of the
// task running, which can no longer come.
int peer_giveup(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    uint32_t group = 0, host = 0, task = 0;
    int32_t mode = 0;
    if (!caller_args(t, count, values, types, cert, 4, &group, &host, "RDVS_PEER_GIVEUP"))
        return 1;
    if (!arg_u4(count, values, types, 2, &task) || !arg_i4(count, values, types, 3, &mode))
        return Answer().i4(TRANS_ERROR).s("Bad arguments of RDVS_PEER_GIVEUP").send(t);
    std::string me, partner;
    if (!task_end(t, group, task, cert, mode, &me, &partner)) return 1;
    db_exec("UPDATE pair_ends SET left_ms = ?, how = 'gaveup' WHERE task = ? AND end_name = ? "
            "AND left_ms = 0",
            {now_ms(), static_cast<int64_t>(task), me});
    YB_LOG(3, "End %s of task %u gave up its ladder", me.c_str(), task);
    return Answer().i4(TRANS_OK).s("Noted").send(t);
}

}  // namespace

int pairing_peer_info(PTRANS t, yb_list* request, uint32_t cert) {
    uint32_t task = 0;
    if (!parse_u32(yb_list_getlprop(request, "TASKID"), &task)) return -1;
    std::vector<DbRow> rows;
    if (!db_exec("SELECT initiator, server, relay FROM tasks WHERE id = ? AND kind != 'local'",
                 {static_cast<int64_t>(task)}, &rows) ||
        rows.empty())
        return -1;
    const uint32_t ini = static_cast<uint32_t>(db_as_int(rows[0][0]));
    const uint32_t srv = static_cast<uint32_t>(db_as_int(rows[0][1]));
    const uint32_t rly = static_cast<uint32_t>(db_as_int(rows[0][2]));
    const char* mode = yb_list_getlprop(request, "MODE");
    const int leg = !mode                    ? 0
                    : strcmp(mode, "1") == 0 ? 1
                    : strcmp(mode, "2") == 0 ? 2
                                             : -1;
    std::string me, partner;
    uint32_t final_host = 0;
    if (!end_of(cert, leg, ini, srv, rly, &me, &partner, &final_host)) {
        Answer().i4(TRANS_ERROR).s("This host has no end of the task").send(t);
        return 1;
    }
    const char* ip = yb_list_getlprop(request, "IPADDR");
    int64_t local_port = 0, emergency = 0;
    if (!ip || !parse_i64(yb_list_getlprop(request, "LOCAL_PORT"), &local_port)) {
        Answer().i4(TRANS_ERROR).s("IPADDR and LOCAL_PORT are required").send(t);
        return 1;
    }
    parse_i64(yb_list_getlprop(request, "EMERGENCY_PORT"), &emergency);
    char* obs = nullptr;
    uint32_t obs_port = 0;
    yb_trans_get_inaddr(t, &obs, &obs_port);
    std::string obs_ip = obs ? obs : "127.0.0.1";
    if (obs) yb_free(obs);

    const int64_t start = now_ms();
    const int64_t wait_ms = static_cast<int64_t>(standin_pair_wait()) * 1000;
    db_exec(
        "INSERT OR REPLACE INTO pair_ends(task, end_name, host, ipaddr, local_port, obs_ip, "
        "obs_port, emergency, since) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {static_cast<int64_t>(task), me, static_cast<int64_t>(cert), std::string(ip), local_port,
         obs_ip, static_cast<int64_t>(obs_port), emergency, start});
    YB_LOG(5, "End %s of task %u waits for %s", me.c_str(), task, partner.c_str());
    End other;
    // An end noted by a pairing that gave up long ago is not taken.
    while (!load_end(task, partner, start - wait_ms, &other)) {
        if (now_ms() - start >= wait_ms) {
            YB_LOG(3, "End %s of task %u: no partner", me.c_str(), task);
            note_left(task, me, start, "nopeer");
            Answer().i4(TRANS_ERROR).s("The peer did not come").send(t);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // The end that opens actively is answered later, so its partner already listens.
    if (me == "I" || me == "R2")
        std::this_thread::sleep_for(std::chrono::milliseconds(standin_pair_delay()));
    List answer(yb_list_newlist());
    if (!answer) {
        Answer().i4(TRANS_ERROR).s("Out of memory").send(t);
        return 1;
    }
    auto np = [](uint32_t h) { return setting_or(h, "NP", "65535"); };
    yb_list_addlprop(answer.get(), "PEER_PRIVATE_IP", other.ipaddr.c_str());
    yb_list_addlprop(answer.get(), "PEER_PRIVATE_PORT",
                     setting_or(other.host, "PRIVATE_PORT", dec(other.local_port)).c_str());
    yb_list_addlprop(answer.get(), "PEER_PUBLIC_IP",
                     setting_or(other.host, "PUBLIC_IP", other.obs_ip).c_str());
    yb_list_addlprop(answer.get(), "PEER_PUBLIC_PORT",
                     setting_or(other.host, "PUBLIC_PORT", dec(other.obs_port)).c_str());
    yb_list_addlprop(answer.get(), "PEER_HOSTID", dec(other.host).c_str());
    yb_list_addlprop(answer.get(), "FINAL_HOSTID", dec(final_host).c_str());
    yb_list_addlprop(answer.get(), "PEER_EMERGENCY_PORT", dec(other.emergency).c_str());
    yb_list_addlprop(answer.get(), "NAT_PROFILE", np(cert).c_str());
    yb_list_addlprop(answer.get(), "PEER_NAT_PROFILE", np(other.host).c_str());
    yb_list_addlprop(answer.get(), "PUBLIC_IP", setting_or(cert, "PUBLIC_IP", obs_ip).c_str());
    yb_list_addlprop(answer.get(), "PUBLIC_PORT",
                     setting_or(cert, "PUBLIC_PORT", dec(obs_port)).c_str());
    if (Answer().i4(TRANS_OK).list(answer.get()).s("Peer found").send(t))
        follow_end(t, task, me, start, other);
    return 1;
}

namespace {

// Fails the open tasks that waited for a slot of a host longer than the slot wait since that
// host last took a task of the role, with the reason.
void watch_slot_waits(int64_t now) {
    const int64_t wait_s = care_slot_wait();
    std::vector<DbRow> rows;
    db_exec(
        "SELECT w.task, w.host, t.server FROM task_slot_waits w JOIN tasks t ON t.id = w.task "
        "WHERE t.state = 'open' AND t.started = 0 AND w.since <= ? AND NOT EXISTS (SELECT 1 "
        "FROM task_handed h WHERE h.task = w.task AND h.host = w.host AND h.state != 'rejected')",
        {now - wait_s * 1000}, &rows);
    for (const DbRow& r : rows) {
        const int64_t task = db_as_int(r[0]);
        const uint32_t host = static_cast<uint32_t>(db_as_int(r[1]));
        const bool server = db_as_int(r[2]) == db_as_int(r[1]);
        const std::string why =
            (server ? "host " : "relay host ") + dec(host) + " had no free " +
            (server ? "task slot (SERVER_PARALLELISM)" : "relay slot (RELAY_PARALLELISM)") +
            " for the task: it took no task in the " + dec(wait_s) +
            " s it waited, its slots all busy";
        db_exec("UPDATE tasks SET state = 'failed', reason = ? WHERE id = ? AND state = 'open' "
                "AND started = 0",
                {why, task});
        db_exec("DELETE FROM task_slot_waits WHERE task = ?", {task});
        YB_LOG(3, "Task %lld failed before it started: %s", static_cast<long long>(task),
               why.c_str());
    }
}

}  // namespace

void pairing_watch_once(void) {
    watch_slot_waits(now_ms());
    std::vector<DbRow> rows;
    db_exec(
        "SELECT id, grp, initiator, server, relay FROM tasks t WHERE state = 'open' AND "
        "started = 0 AND kind != 'local' AND EXISTS (SELECT 1 FROM task_handed h WHERE "
        "h.task = t.id AND h.state != 'rejected')",
        {}, &rows);
    const int64_t now = now_ms();
    for (const DbRow& r : rows)
        watch_task(db_as_int(r[0]), db_as_int(r[1]), static_cast<uint32_t>(db_as_int(r[2])),
                   static_cast<uint32_t>(db_as_int(r[3])), static_cast<uint32_t>(db_as_int(r[4])),
                   now);
}

void pairing_register(void) {
    standin_add("RDVS_TASK_REGISTER", task_register);
    standin_add("RDVS_PEER_REGISTER", peer_register);
    standin_add("RDVS_TASK_TOEXEC", task_toexec);
    standin_add("RDVS_TASK_REJECT", task_reject);
    standin_add("RDVS_TASK_RUNNING", task_running);
    standin_add("RDVS_TASK_CANCEL", task_cancel);
    standin_add("RDVS_PEER_PORT", peer_port);
    standin_add("RDVS_PEER_GIVEUP", peer_giveup);
}

// The mode of a task's connector and of the worker it starts (the MODE of their command lines,
// the MODE_SERVER of a task the rendezvous server hands out), named once.
#pragma once
#include <cstdint>

enum yb_task_mode : uint32_t {
    // This host asked for the task: the connector reaches the peer host, the worker gets the
    // peer's session and the group daemon's.
    YB_TASK_INITIATOR = 0,
    // A peer host asked for it: the connector answers the peer, the worker serves it.
    YB_TASK_SERVER = 1,
    // This host relays the task between two others (bridgewright).
    YB_TASK_RELAY = 2,
    // A task of this host alone: the group daemon's session only.
    YB_TASK_LOCAL = 3,
};

// Whether a worker of this mode serves a peer host (so only the transactions meant for one):
// every mode but the initiator's and the local one.
constexpr bool yb_task_serves_peer(uint32_t mode) {
    return mode != YB_TASK_INITIATOR && mode != YB_TASK_LOCAL;
}

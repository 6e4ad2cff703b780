// The NAT types a host's NAT test measures and the rungs by which a connection between two hosts
// is made, each named once. The NAT type is the low byte of a host's NAT profile (the high byte
// describes its ports and does not choose the rung).
//
// When a connector's connection to its peer opens it logs one line of a fixed form,
// "Rung taken: NAME" (YB_RUNG_LOG), with one of the names below; the tests read that line.
#pragma once
#include <cstdint>

enum yb_nat_type : int {
    // A port-preserving router that drops unsolicited packets.
    YB_NAT_KEEPS_PORTS = 1,
    // A router that picks a new port for each flow.
    YB_NAT_NEW_PORTS = 2,
    // A port-preserving router that answers an unsolicited SYN with a reset.
    YB_NAT_KEEPS_PORTS_RESETS = 3,
    // Reachable directly (a public address, or a forwarded port): needs no mapping.
    YB_NAT_OPEN = 0x04,
    // Reachable through a mapping of the home gateway (UPnP).
    YB_NAT_UPNP = 0x08,
};

// The NAT type of a NAT profile.
inline int yb_nat_type_of(int16_t profile) {
    return profile & 0xFF;
}
// Whether a host of this NAT type can be reached by waiting (directly or behind a mapping).
inline bool yb_nat_reachable(int type) {
    return (type & (YB_NAT_OPEN | YB_NAT_UPNP)) != 0;
}
// Whether a host of this NAT type waits without asking its gateway for a mapping.
inline bool yb_nat_needs_no_mapping(int type) {
    return (type & YB_NAT_OPEN) != 0;
}

// The rungs: how one connection between two hosts is made.
enum class yb_rung {
    private_address,  // both share a public address: the peer's home address
    simultaneous,     // both open at once (the SYNs cross), or toward a waiting peer
    active,           // an active open toward a peer that waits
    wait,             // a passive open on the task's port, reached directly
    mapped_wait,      // a passive open behind a mapping of the home gateway
    relay,            // a relay host joins two connections
    none,             // no direct open can meet the peer
};

inline const char* yb_rung_name(yb_rung r) {
    switch (r) {
    case yb_rung::private_address: return "private address";
    case yb_rung::simultaneous: return "simultaneous open";
    case yb_rung::active: return "active open";
    case yb_rung::wait: return "wait";
    case yb_rung::mapped_wait: return "UPnP mapping";
    case yb_rung::relay: return "relay";
    case yb_rung::none: return "none";
    }
    return "?";
}

// The line a connector logs when its connection opens: "Rung taken: " and the rung's name.
#define YB_RUNG_LOG "Rung taken: %s"

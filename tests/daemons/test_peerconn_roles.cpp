// The role rule of the connectors' legs: for every pair of NAT types and every leg (the task's
// two ends directly, the initiator and the relay, the relay and the server), the two ends,
// each computing its own role from the same facts, take opposite roles: one waits while the
// other opens (actively, or by a simultaneous open that meets its listener), both open at
// once, or both give up.
#include <gtest/gtest.h>

#include <utility>

#include "peerconn.h"

namespace {

// The NAT types the NAT test gives, an unmeasured profile (0xFFFF: both "open" bits), 0 (none
// measured) and a profile whose high byte (its port behaviour) is set.
const int16_t kTypes[] = {0,
                          YB_NAT_KEEPS_PORTS,
                          YB_NAT_NEW_PORTS,
                          YB_NAT_KEEPS_PORTS_RESETS,
                          YB_NAT_OPEN,
                          YB_NAT_UPNP,
                          static_cast<int16_t>(0xFFFF),
                          0x0803};

bool opposite(pc_rung a, pc_rung b) {
    using R = pc_rung;
    if (a == R::wait) return b == R::active || b == R::simultaneous;
    if (b == R::wait) return a == R::active || a == R::simultaneous;
    return (a == R::simultaneous && b == R::simultaneous) || (a == R::none && b == R::none);
}

const char* end_name(pc_end e) {
    switch (e) {
    case pc_end::initiator: return "initiator";
    case pc_end::server: return "server";
    case pc_end::relay_to_server: return "relay toward the server";
    case pc_end::relay_to_initiator: return "relay toward the initiator";
    }
    return "?";
}

TEST(PeerconnRoles, EveryLegsTwoEndsTakeOppositeRoles) {
    // Each leg by its two ends, each end's partner as the rule names it.
    const std::pair<pc_end, bool> legs[] = {{pc_end::initiator, false},
                                            {pc_end::server, false},
                                            {pc_end::initiator, true},
                                            {pc_end::server, true},
                                            {pc_end::relay_to_server, true},
                                            {pc_end::relay_to_initiator, true}};
    for (const auto& [me, relayed] : legs) {
        const pc_end other = peerconn_partner(me, relayed);
        EXPECT_EQ(peerconn_partner(other, relayed), me) << end_name(me);
        for (int16_t a : kTypes)
            for (int16_t b : kTypes) {
                const pc_rung mine = peerconn_role(me, a, b), theirs = peerconn_role(other, b, a);
                EXPECT_TRUE(opposite(mine, theirs))
                    << end_name(me) << " (type 0x" << std::hex << a << ") takes "
                    << peerconn_rung_name(mine) << ", " << end_name(other) << " (type 0x" << b
                    << ") takes " << peerconn_rung_name(theirs);
            }
    }
}

TEST(PeerconnRoles, RelayLegsTowardAUpnpHome) {
    // A relay (open) and a home reached through its gateway's mapping: on both legs the relay
    // waits and the home opens toward it, so that a mapping that is granted but carries nothing
    // never holds a relayed task up.
    EXPECT_EQ(peerconn_role(pc_end::relay_to_initiator, YB_NAT_OPEN, YB_NAT_UPNP), pc_rung::wait);
    EXPECT_EQ(peerconn_role(pc_end::initiator, YB_NAT_UPNP, YB_NAT_OPEN), pc_rung::active);
    EXPECT_EQ(peerconn_role(pc_end::relay_to_server, YB_NAT_OPEN, YB_NAT_UPNP), pc_rung::wait);
    EXPECT_EQ(peerconn_role(pc_end::server, YB_NAT_UPNP, YB_NAT_OPEN), pc_rung::active);
    // Two homes behind mappings: the server waits behind its own.
    EXPECT_EQ(peerconn_role(pc_end::server, YB_NAT_UPNP, YB_NAT_UPNP), pc_rung::wait);
    EXPECT_EQ(peerconn_role(pc_end::initiator, YB_NAT_UPNP, YB_NAT_UPNP), pc_rung::active);
    // Homes that cannot be reached open toward the relay, which waits on both legs.
    EXPECT_EQ(peerconn_role(pc_end::relay_to_server, YB_NAT_OPEN, YB_NAT_NEW_PORTS),
              pc_rung::wait);
    EXPECT_EQ(peerconn_role(pc_end::server, YB_NAT_NEW_PORTS, YB_NAT_OPEN),
              pc_rung::simultaneous);
}

}  // namespace

// taskwright's NAT behaviour tests: at start-up the default group's taskwright decides whether
// the group daemon's test service "serv_nattest" must measure the host's NAT type and port
// behaviour again, runs the tests (the server drives them with command lists that taskwright
// carries out with a test partner) and puts the results into the NAT profile tw.np.
#pragma once
#include <cstdint>

#include "taskwright.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_upnp_nat.h"

// The start-up decision and the tests it calls for, from the profile np: the profile measured
// (np itself when no test ran or none gave a result). Only for the default group. It runs
// beside the main loop, which owns tw.np and applies the result.
// again: a connector found the measured type wrong (a mapping that carried nothing): the type
// test runs whatever the profile says. The mappings recorded as left on the gateway found
// (client_remove_upnp_left) are removed first.
uint16_t taskwright_check_nat(tw_endpoint* ep, uint16_t np, bool again = false);

// The pure decision: whether the type test runs for the profile np (t = low byte), given
// whether a UPnP gateway answered and whether OPENED_PORT is set.
bool taskwright_nat_type_wanted(uint16_t np, bool gateway, bool opened_port);

// The two tests: the measured NAT type or port behaviour, 0 when the test failed or the server
// found none. The type test maps through gw, the gateway the check's search found (null: none
// answered), and takes it over.
uint32_t taskwright_check_nat_type(tw_endpoint* ep, NAT_INFO* gw);
uint16_t taskwright_check_nat_port(tw_endpoint* ep);

// The loop of both tests on the test transaction t (its request sent): carries out every command
// list the server sends, then reads the result; the measured value, 0 when the test failed.
uint32_t taskwright_nat_run(PTRANS t, tw_endpoint* ep);

// On a stop (the process ending): the mapping a WAIT of the test holds meanwhile is recorded
// (client_note_upnp_left) and removed, the gateway waited for at most `seconds`; a removal in
// time clears the record.
void taskwright_nat_unmap_on_stop(int seconds);

// The commands (each answers on the test transaction t; see natcheck.cpp).
PSESS taskwright_session_open(PTRANS t, yb_list* cmd);
PTRANS taskwright_exec_trans(PTRANS t, PSESS partner_session, yb_list* cmd);
int taskwright_session_close(PTRANS t, PTRANS partner);
// WAIT: with stranger given (the type test), an end that took a connection the partner says it
// never made, or none while the partner's got through, forwards nothing: *stranger is set and
// null returned (the connection was another's).
PCONN taskwright_wait(PTRANS t, PTRANS partner, yb_list* cmd, bool* stranger = nullptr);
int taskwright_close(PTRANS t, PTRANS partner, PCONN conn);
PCONN taskwright_connect(PTRANS t, PTRANS partner, yb_list* cmd);
PCONN taskwright_p2pconnect(PTRANS t, PTRANS partner, yb_list* cmd);

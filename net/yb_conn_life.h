// Keep-alives as signs of a peer's life, for a side that waits on a peer whose work moves
// elsewhere: a task's driver waits for a worker's answer while the worker sends a block to
// another host, so nothing moves on the driver's own connection for as long as the block takes.
// The wait bound of yb_conn_set_wait_bound restarts on data and acknowledgements only; with
// this bit of yb_conn.options (beside those of yb_conn.h) the peer's keep-alives restart it
// too. The peer bounds its own work; this side only learns that the peer still lives.
#pragma once
#include "yb_conn.h"

enum { YB_CONN_KEEPALIVE_LIVES = 0x4000 };

// Asks the peer for a keep-alive every interval seconds of silence (YB_WAIT_KEEPALIVE when
// interval <= 0): its connection layer sends them from then on, whatever its program does. 1, or
// 0 when the request could not be sent.
int yb_conn_ask_keepalives(PCONN pconn, int interval);
// Asks the peer for a keep-alive every interval seconds of silence, sets the bit and bounds
// each wait on the peer to bound seconds from the last data, acknowledgement or keep-alive that
// came. 1, or 0 when the request could not be sent (the bound is set all the same).
int yb_conn_wait_while_alive(PCONN pconn, int interval, int bound);

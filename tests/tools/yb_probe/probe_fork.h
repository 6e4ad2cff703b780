// The request listener of yb_probe, shared by the subcommands that run it (probe_fork.cpp).
#pragma once

// Runs the request listener for the subcommand `name` on argv = NAME PORT HOSTID GROUPID
// [options...]: with handed_over, every "serv_probe" session goes to a child "yb_probe
// trans-child" started with the same options (--tls, --login, --logdir; --fork itself is
// accepted and means the same); without, the listener keeps each session and serves it
// (connected mode, with --max-sessions N as well). Returns a PROBE_* code.
int probe_run_listener(const char* name, int argc, char** argv, bool handed_over);

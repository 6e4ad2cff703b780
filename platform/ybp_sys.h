// Small process, thread, clock and error-text services.
//
// Returns: values; nothing here fails.
#pragma once
#include <cstddef>
#include <cstdint>

// Kernel id of the calling thread (what log lines print as the thread id).
unsigned long ybp_thread_id();

// Id of the calling process.
int ybp_process_id();

// How many processors this process may run on (its affinity), at least 1: what a pool of
// worker threads is sized by, so that a process pinned to two cores starts no more.
unsigned ybp_usable_cores();

// Milliseconds since an arbitrary fixed point; 64-bit and monotonic (never goes back, no wrap).
uint64_t ybp_monotonic_ms();

// The system's text for an error number, without a line end. Never fails: an unknown number
// gets a generic text.
void ybp_error_text(int err, char* buf, size_t len);

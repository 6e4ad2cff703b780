// Real POSIX signals behind the emulated terminate request and console control events.
//
// The process-directed signals that the library turns into emulated events (SIGTERM for the
// terminate request; SIGINT, SIGQUIT and SIGHUP for the console events) are blocked and taken
// by one thread with sigwait, so that the library's handlers run on that thread and never
// interrupt another thread's system call. A thread's signal mask is inherited by the threads
// it starts: block them in the main thread before any other thread is started.
//
// Returns: ybp_signal_block 0 or an errno value; the others a value or 0, or -1 with errno set.
// The wait for a signal is retried inside when interrupted; none of these returns EINTR.
#pragma once

// What ybp_signal_wait received.
enum {
    YBP_SIG_TERMINATE = 15,  // SIGTERM
    // Console control events, numbered as the console layer numbers them.
    YBP_SIG_CONSOLE_INTERRUPT = 0,  // SIGINT
    YBP_SIG_CONSOLE_BREAK = 1,      // SIGQUIT
    YBP_SIG_CONSOLE_CLOSE = 2,      // SIGHUP
};

// Blocks the terminate and console signals in the calling thread; 0, or an errno value.
int ybp_signal_block(void);

// Waits for one of them (the calling thread must have them blocked) and returns its
// YBP_SIG_* number; -1 on failure.
int ybp_signal_wait(void);

// Sends the terminate request (SIGTERM) to a process; 0, or -1 with errno set.
int ybp_signal_terminate(int pid);

// 0 when the process exists (also when it belongs to another user), else -1 with errno ESRCH.
int ybp_process_exists(int pid);

// Ends the whole process at once with that exit code: no exit handlers, no destructors.
[[noreturn]] void ybp_process_exit_now(int code);

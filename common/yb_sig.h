// Emulated signals, the alarm and timeouts.
//
// Three emulated signals with one process-wide handler each: 0 the alarm (NTalarm), 15 the
// terminate request (NTkill (pid, 15) from any process, a real SIGTERM underneath) and 17 the
// end of a recorded child (raised by the child-watch thread of yb_process, with the child's
// pid). Handlers never run on the thread that installed them: the signal-0 handler runs on the
// alarm thread, the signal-15 handler on the terminate thread, the signal-17 handler on the
// child-watch thread, a timeout handler on that timeout's own thread.
#pragma once
#include <cstdint>

typedef void (*pfn_handler)(int);

typedef struct mysig {
    int signum;
    pfn_handler handler;
} mysig_t;

// A pending timeout. The record belongs to its timeout thread, which frees it when the
// timeout has fired or was cancelled; the list only refers to it.
typedef struct yb_sig_alarm {
    int64_t event;  // wake-up event of the timeout thread; -1 until it exists
    unsigned TimerId;
    unsigned long thread;  // thread that started the timeout
    pfn_handler pfn_func;  // the handler; it also identifies the timeout
    int timer;             // delay in seconds
    int myclock;
    int target;
    int flag;
    yb_sig_alarm* next;  // toward newer records
    yb_sig_alarm* prev;  // toward older records
} _YBSIGALARM;

int yb_sig_init(void);
// Once per process, in the main thread before it starts other threads: the terminate thread
// and the console control events (SIGINT, SIGQUIT, SIGHUP end the process with code 0).
int init_sig(void);
// Installs the handler of signal 0, 15 or 17; returns the one replaced. Others: NULL.
pfn_handler NTsignal(int sig, pfn_handler handler);
// Console control handler: ends the process with exit code 0.
void default_handler(int event);
// A program's own console control handler (SIGINT 0, SIGQUIT 1, SIGHUP 2), run on the terminate
// thread before the default one: a result of 1 means the event was handled and the process goes
// on; any other result, or no handler, lets default_handler end the process. Returns the
// handler replaced.
typedef int (*console_handler)(int event);
console_handler yb_sig_console_handler(console_handler handler);

// Arms (0: cancels) the one-shot alarm; the previous NTalarm's seconds, or -1.
int NTalarm(unsigned int seconds);
// Blocks until the next alarm expiry; returns at once before the first NTalarm, so it is no
// wait on its own: a caller that means "until the process ends" waits on an event of its own.
// Returns -1 with errno EINTR, like the C library's pause, which it leaves alone.
int NTpause(void);

// Calls handler (0) after seconds on a thread of its own, replacing a pending timeout of the
// same handler without calling it. 1, or 0 when the timeout cannot be set up.
int start_timeout(pfn_handler handler, int seconds, int flag);
// Cancels the pending timeout of handler; after a result of 1 the handler is not called.
int stop_timeout(pfn_handler handler);
// The end of the timeouts, run by the process's exit (registered with atexit by the first
// start_timeout) and callable before it: cancels every pending timeout without its handler,
// lets a handler that runs at that moment end (a short while at most), and joins the timeouts'
// threads; later start_timeout calls fail.
void yb_sig_stop_timeouts(void);
// The same end without stopping: the timeouts pending now end without their handlers and every
// timeout thread is joined on return; later start_timeout calls work. For a caller whose work
// is over while the process goes on (a test program's case, a fuzz input).
void yb_sig_end_timeouts(void);

// Name of a row of the signal table (0..32) in a buffer of the calling thread, overwritten by
// its next call; NULL above 32.
char* get_strsignal(int signum);

// Timeout list (newest first). add, remove, find and reset take "MUTEX-YBSIG" themselves.
yb_sig_alarm* ybsigalarm_new(pfn_handler handler, int seconds, int flag);
int ybsigalarm_add(yb_sig_alarm* rec);
int ybsigalarm_remove(yb_sig_alarm* rec);
yb_sig_alarm* ybsigalarm_find(pfn_handler handler);
int ybsigalarm_reset(yb_sig_alarm* rec);
// Called with "MUTEX-YBSIG" held.
void ybsigalarm_display(void);

// For the library's own signal sources: the handler installed for signal 0, 15 or 17.
pfn_handler yb_sig_handler(int sig);

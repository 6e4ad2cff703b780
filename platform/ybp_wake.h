// A wake-up object: one thread signals it, another thread that waits in poll() on its
// descriptor sees it readable and leaves its wait.
//
// Stands in for an event object that one thread sets to end another's wait on sockets. Once
// signalled it stays readable until it is closed: it wakes a waiter that must stop, not one
// that goes on waiting for the next signal. Signalling never blocks and may be repeated. Built
// on an eventfd where the system has one, on a pipe elsewhere.
//
// Returns: ybp_wake_open 0 or an errno value; ybp_wake_fd the descriptor or -1. Signalling never
// fails visibly and is retried inside when interrupted.
#pragma once

struct ybp_wake {
    int read_fd = -1;
    int write_fd = -1;  // the same descriptor as read_fd on an eventfd
};

// Makes the object (descriptors close-on-exec and non-blocking). 1, or 0 with errno and the
// object left closed.
int ybp_wake_open(ybp_wake* w);

// The descriptor to poll for POLLIN; -1 when the object is not open.
int ybp_wake_fd(const ybp_wake* w);

// Makes the object readable; nothing when it is not open.
void ybp_wake_signal(ybp_wake* w);

// Releases the descriptors; the object is then closed (closing twice is harmless).
void ybp_wake_close(ybp_wake* w);

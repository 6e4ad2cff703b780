// A small client of the File Transfer Protocol (RFC 959): login, binary transfers over passive
// data connections, directory listing and directory commands. The control and data connections
// are plain TCP sockets of the connection layer (conn_open / conn_close), without its packets.
//
// Replies are read one at a time: a multi-line reply ends at the line that repeats its code
// followed by a blank, and bytes that arrive behind a reply (or a line cut between two reads)
// wait in the handle for the next read. The data connection always goes to the control
// connection's peer; only the port is taken from the PASV reply.
//
// Functions return 1 for success and 0 for failure (or a pointer and null). A handle is used
// by one thread at a time.
#pragma once
#include <atomic>
#include <cstdint>

#include "yb_conn.h"

struct yb_list;

enum {
    // Size of a command line with its CR LF and terminator, and of a reply text buffer.
    YB_FTP_LINESZ = 1024,
    YB_FTP_CHUNK = 4096,
};

struct yb_ftp_pending;

typedef struct yb_ftp {
    PCONN pconn;       // control connection
    PCONN pconn_data;  // data connection of the latest transfer, null when none is open
    // Bytes received on the control connection behind the last reply; private.
    yb_ftp_pending* pending;
} YB_FTP, *PFTP;

// Progress of a transfer, in percent; the result is ignored.
typedef int (*yb_ftp_progress)(int percent);

// Connects and logs in; a logged-in handle, or null with YB_CODE_MEMORY_ERROR,
// YB_CODE_CANT_CONNECT or YB_CODE_BAD_LOGIN on the error stack.
PFTP yb_ftp_initialise(const char* host, int port, const char* user, const char* passwd);
// yb_ftp_initialise that gives up once *cancel is not 0: the name lookup, the connect and every
// wait of the greeting and the login look at the word at least every 100 ms, besides their
// own time-outs; given up, it fails with YB_CODE_CANT_CONNECT. The word is watched only during
// this call; a null cancel is yb_ftp_initialise.
PFTP yb_ftp_initialise2(const char* host, int port, const char* user, const char* passwd,
                        const std::atomic<int>* cancel);
// yb_ftp_initialise with one bound on every wait of the handle, from the connect on: none ends
// later than bound_seconds after the call or after the latest bytes of a transfer's data. A
// server, or a transfer, that stops costs the caller at most bound_seconds (and the short wait
// for the server's reply after a failed transfer), while a transfer of any length that moves is
// never cut. bound_seconds <= 0: yb_ftp_initialise.
PFTP yb_ftp_initialise_bounded(const char* host, int port, const char* user, const char* passwd,
                               int bound_seconds);
// Sends "COMMAND ARG\r\n" ("COMMAND\r\n" for a null or empty argument). A command or argument
// holding CR or LF, or a line longer than the buffer, is refused.
int yb_ftp_send_cmd(PFTP ftp, const char* cmd, const char* arg);
// Reads one reply; its code (0 on failure). text (YB_FTP_LINESZ bytes) gets the last line from
// its fourth character on (the blank or hyphen behind the code, and the line's CR), or "null"
// for a line shorter than three characters.
int yb_ftp_rcv_cmd(PFTP ftp, char* text);
// Fetches remote into the file local (created or truncated); a transfer that fails once the
// file was created removes it, so that no partial download is ever taken for the file.
int yb_ftp_get_file(PFTP ftp, const char* remote, const char* local, yb_ftp_progress progress);
// Fetches remote into the open descriptor fd (written from its position on, left open). With
// max_bytes not 0 the transfer fails as soon as more than max_bytes bytes arrive.
int yb_ftp_get_fd(PFTP ftp, const char* remote, int fd, uint64_t max_bytes,
                  yb_ftp_progress progress);
int yb_ftp_send_file(PFTP ftp, const char* remote, const char* local, yb_ftp_progress progress);
// A new list (yb_list_del) with one element per listing line of nine fields: TYPE, DIR "1" for a
// directory, SIZE, NAME; null on failure.
yb_list* yb_ftp_list_file(PFTP ftp);
int yb_ftp_change_dir(PFTP ftp, const char* dir);
int yb_ftp_up_dir(PFTP ftp);
int yb_ftp_remove_file(PFTP ftp, const char* name);
int yb_ftp_mkdir(PFTP ftp, const char* dir);
int yb_ftp_rmdir(PFTP ftp, const char* dir);
// Bounds every later wait of the handle (replies, transfers, the data connection's end) by a
// deadline seconds from now, so that a stalled server costs the caller no more than that
// whatever the number of waits; seconds <= 0 removes it. 1, or 0 for a null handle.
int yb_ftp_set_deadline(PFTP ftp, int seconds);
// Sends QUIT without awaiting the reply, closes the connections and releases the handle; 1, or
// 0 for a null handle.
int yb_ftp_close(PFTP ftp);

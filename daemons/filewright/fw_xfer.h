// File transfers between hosts: what the sending side (DORV_SND_FILE), the receiving side
// (DORV_RCV_FILE, DORV_RCV_ALBUM_FILE) and the fetch (DORV_GET_FILE) share.
//
// A file travels as binary values of at most XF_CHUNK bytes, every one but the last full; the
// last one is short and carries the last flag, and is the empty binary when the length sent is a
// multiple of XF_CHUNK (the empty file included), so that a receiver always sees the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "yb_trans.h"

// The codes of the transfers: ERR_CODE values, statuses of version 2 and error-answer codes.
enum {
    XF_OK = 0,
    XF_SEND = 2,  // a transaction cannot be started, an answer sent or read
    XF_ARGS = 3,  // bad arguments, or an answer of an unexpected shape
    XF_MISSING =
        4,  // source missing, unreadable, changed, refused, or not longer than the partial copy
    XF_ACCESS = 5,  // access denied to the local file
    XF_FULL = 7,    // the receiving file system is full
    XF_DEST = 9,    // the destination folder cannot be created, or is refused
    XF_WRITE = 10,  // the local file cannot be written
    XF_MEMORY = 15,
    XF_PRESENT = 21,       // the same file is already here: success
    XF_DIFFERS = 26,       // the file differs from the expected one
    XF_FROM_START = 28,    // status: the data follows from the start
    XF_APPEND = 29,        // status: the data follows from LOCAL_SIZE
    XF_NO_DIR_FIXED = 33,  // file and folder missing, the mount is fixed
    XF_NO_VOLUME = 35,     // no volume (a path that is not absolute)
    XF_NO_DIR_OTHER = 36,  // file and folder missing, the mount is removable or remote
};

constexpr size_t XF_CHUNK = 65408;

// format with its "%s" replaced by path, cut to 1023 characters (the messages of old fit in
// 1024 bytes with their terminator).
std::string xf_message(const char* format, const std::string& path);

// <app dir>/received_files.
std::string xf_received_files(void);

// Reads an unsigned 64-bit decimal number: digits only. False for anything else.
bool xf_parse_u64(const char* text, uint64_t* out);

// The error answer: TRANS_ERROR, code, message, last. 1, or 0 when it cannot be sent.
int xf_answer_error(PTRANS t, int32_t code, const std::string& message);

// Reading of data rows into an open file.
enum XfRows {
    XF_ROWS_DONE,    // the row with the last flag was written
    XF_ROWS_FAILED,  // *code set: 2 (no row), an error row's code, 7 or 10 (write)
    XF_ROWS_ODD,     // a row of another shape came (*last_seen says whether it was the last)
};
// Reads rows of t and writes each binary value to fd, up to the row with the last flag. An
// error row (three values, the first not 0) gives its second value as the code. *last_seen:
// the transaction's last row was read (nothing more to drain).
XfRows xf_receive_rows(PTRANS t, int fd, int* code, bool* last_seen);

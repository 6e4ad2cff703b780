// Pipes for the GUI programs, and typed values on them.
//
// Anonymous pipes, the server side of a named pipe (create, delete), its client side (connect),
// raw reads and writes, and writers and readers of four kinds of values: text, binary, unsigned
// 32-bit number and record list. A named pipe "NAME" lives in the application's temp folder.
// Handles are descriptors; -1 stands for no handle. The caller closes a handle with close().
//
// Wire form of one value (every tag and field carries its zero byte):
//   text    "0001" 0, "%010d" of length + 1, 0, the text and its zero byte
//   binary  "0002" 0, "%10d" of the length, 0, the bytes
//   number  "0006" 0, "%010d" of the value taken as signed, 0 (4294967295 is "-000000001")
//   list    "0007" 0, then binary values (chunks of at most 4095 bytes) that carry
//           'L' { 'P' name 0 value 0 } { 'I' { 'P' name 0 value 0 } } with no end marker; every
//           chunk after the first begins with 'P' or 'I'; a null list is the chunk 'L' 0.
//
// tries: the number of one-second waits that a read may spend waiting for data.
#pragma once
#include <cstdint>

#include "yb_list.h"
#include "yb_waits.h"

// Longest time a writer waits for room in the pipe, and a client for a busy server.
constexpr int YB_PIPE_WRITE_WAIT_MS = YB_WAIT_PIPE * 1000;
constexpr int YB_NPIPE_BUSY_WAIT_MS = YB_WAIT_PIPE * 1000;
// Size of one list chunk: a single record of a list must fit in it.
constexpr int YB_PIPE_LIST_CHUNK = 4095;

// An anonymous pipe whose ends child processes inherit. 0, or -1 (both handles then -1).
int yb_pipe_create(int* read_end, int* write_end);

// Creates the server end of the named pipe: listening, non-blocking, at most 255 clients
// waiting, its file readable and writable by the installation's group. A file left behind by a
// server that has ended is replaced. 0, or -1 with *handle = -1.
int yb_npipe_create(const char* name, int* handle);
// Removes the named pipe's file. 0, or -1.
int yb_npipe_delete(const char* name);
// Opens the client end of the named pipe; a busy server is waited for up to
// YB_NPIPE_BUSY_WAIT_MS. A server that runs as neither root nor this user is not connected to.
// 0, or -1 with *handle = -1.
int yb_npipe_connect(const char* name, int* handle);

// Writes all count bytes, waiting for room up to YB_PIPE_WRITE_WAIT_MS at a time: count, or -1.
int yb_pipe_write(int handle, const void* bytes, int count);
// Reads what is there, up to count bytes (may be fewer): their number (more than 0), 0 when the
// writer has closed its end, -1 when the tries ran out (at once when tries is 0).
int yb_pipe_read(int handle, void* buf, int count, int tries);

// Writers: -1 when a write fails (what was written stays in the pipe), else the payload bytes
// written (the text with its zero byte; 11 for the number).
int yb_pipe_write_string(int handle, const char* text);
int yb_pipe_write_bin(int handle, const void* bytes, int count);
int yb_pipe_write_uint4(int handle, uint32_t value);
// 1, or 0 on any failure. A list holding a record longer than a chunk is refused before
// anything is written.
int yb_pipe_write_list(int handle, PLIST list);

// Readers: each field is read whole within the tries. Results: the bytes of the value stored
// (more than 0 for a text), 0 when the pipe closed, a read failed or the value is of another
// kind, -1 when the tries ran out. A value longer than the buffer fills it (a text then ends on
// the buffer's last byte) and its rest is read and dropped, so that the next value reads right.
int yb_pipe_read_string(int handle, char* buf, int size, int tries);
int yb_pipe_read_bin(int handle, char* buf, int size, int tries);
// 1, 0 or -1 as above.
int yb_pipe_read_uint4(int handle, uint32_t* value, int tries);
// Adds the first chunk of a list value to list (properties in front of their chains, elements
// at the end); further chunks stay in the pipe. 1, or 0 on any failure (time-out included).
int yb_pipe_read_list(int handle, PLIST list, int tries);

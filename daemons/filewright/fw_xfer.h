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

#include "yb_list.h"
#include "yb_trans.h"
#include "yb_trans_desc.h"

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


// The code of a local write that failed with errno err: 7 for a full file system, else 10.
int xf_write_code(int err);

// The answer of a completed list of D (DORV_RCV_FILE, DORV_RCV_ALBUM_FILE, DORV_GET_FILE):
// TRANS_OK, the list, text, last. 1, or 0 when it cannot be sent.
int xf_answer_sent(int sent);
template <const yb_trans_desc& D>
int xf_answer_list(PTRANS t, PLIST l, const char* text) {
    return xf_answer_sent(yb_trans_answer_desc<D>(t, int32_t{TRANS_OK}, l, text));
}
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
// the transaction's last row was read (nothing more to drain). room: the most bytes the file
// may take (UINT64_MAX: no bound); a sender that sends more fails with XF_DIFFERS, the excess
// never written. *written (when given) counts the bytes written.
XfRows xf_receive_rows(PTRANS t, int fd, int* code, bool* last_seen, uint64_t room = UINT64_MAX,
                       uint64_t* written = nullptr);
// Syncs (when whole) and closes the file the rows were written to; a failed sync or close turns
// XF_ROWS_DONE into a failure.
void xf_close_written(int fd, XfRows* rows, int* code);

// ---- Paths made of what a peer or the group daemon names ----------------------------------
// Each keeps a name from climbing out of the folder it is joined to.

// The last component of path (all of it without a '/').
std::string xf_last_name(const std::string& path);
// Size of the regular file at an absolute path; false when there is none (a relative path
// names nothing on this host).
bool xf_file_size(const std::string& path, uint64_t* size);
// Where a received file goes: dst "/" the last name of src. XF_OK; XF_MISSING when that name is
// not a single name; XF_DEST when dst is not absolute or the path would be too long.
int xf_local_path(const std::string& src, const std::string& dst, std::string* local);
// Where a fetched file is stored: received_files "/" the last name of filename; false when that
// name is not a single name or the path would be too long.
bool xf_received_path(const std::string& filename, std::string* path);
// The file a version 1 request names: the path when it is a file here, else the name under
// received_files; false when that name climbs with ".." or the path would be too long.
bool xf_snd1_path(const std::string& name, std::string* path);
// The name's place under received_files alone (no look at what exists); false as above.
bool xf_received_name(const std::string& name, std::string* path);

// A version 2 request as the sender reads it.
struct XfSnd2 {
    std::string cpntname;
    std::string path;      // the file to send: CPNTNAME, or its place in a received album
    bool refused = false;  // no place may be given to the file (answered as missing)
    uint64_t orig_size = 0, local_size = 0;
    const char* orig_md5 = nullptr;   // ORIG_CHECKSUM of the request, or null
    const char* local_md5 = nullptr;  // LOCAL_CHECKSUM of the request, or null
    int fd = -1;  // for a peer: CPNTNAME opened as a file shared with it (the caller closes it)
};
// Reads the request's list (which must outlive *req); an album id is looked up in album.inf
// for groupid. For a peer (peer true) CPNTNAME counts as here only when it is a file shared
// with the group (req->fd), so that the answer never tells whether another path exists.
// 1 with *req filled; 0 with the error answer's *code and *message; -1 when the album lock
// cannot be taken (no answer: the session ends).
int xf_snd2_request(PLIST l, uint32_t groupid, XfSnd2* req, int32_t* code, std::string* message,
                    bool peer = false);

// ---- What this host shares with a peer host ------------------------------------------------
// A peer (a worker of a mode other than 0 and 3) of a task of group G may be sent only the files
// of the folders of the albums that album.inf records for G, of the pack folders of the albums
// this host publishes in G (dv_published.h), and the files of received_files that were received
// for G (a record per file in conf/received/, written at receipt). Each is reached from "/" one
// component at a time without following a symbolic link, and a file that is one of this host's
// security/ or conf/ files (same device and inode) is never sent. True in those modes.
bool xf_peer_mode(void);
// Opens path for reading when it is such a file for groupid: its descriptor, or -1 (not shared,
// missing or not a regular file: the caller answers "missing" alike, so that nothing else can be
// probed).
int xf_open_shared(const std::string& path, uint32_t groupid);
// Records that the file at path, when it lies under received_files, was received for groupid.
// False when it could not be recorded.
bool xf_received_record(const std::string& path, uint32_t groupid);
// True when path lies under received_files and is recorded as received for a group other than
// groupid: a receipt for groupid never replaces it.
bool xf_received_elsewhere(const std::string& path, uint32_t groupid);

// ---- The receipt of a file (DORV_RCV_FILE, DORV_RCV_ALBUM_FILE, DORV_GET_FILE) -------------
// A receipt writes into a folder that a local user may own: each of its files is opened with
// ybp_file_open_checked (never through a link, never waiting on a FIFO, a regular file of one
// link and of the expected owner), and belongs from its creation to the folder's owner.

// The owner a receipt's file in the open folder dir is given and expected to have: the
// folder's when this process is root, else this process's own.
void xf_receipt_owner(int dir, unsigned* uid, unsigned* gid);
// Opens the receipt's file name of dir for the data: made anew (whatever is at its name
// removed), or, with append, the partial file already there to be completed, which must pass
// the check (a partial file that fails it is not resumed). -1 with *code set (XF_ACCESS,
// XF_WRITE or XF_MISSING). A file made gets mode (less the umask).
int xf_receipt_open(int dir, const std::string& name, bool append, int* code,
                    unsigned mode = 0600);
// The size of the regular file name of dir (one link; of the receipt's owner when own); false
// when there is none that passes.
bool xf_receipt_size(int dir, const std::string& name, bool own, uint64_t* size);
// Its MD5 (read as xf_receipt_size opens it); "" when it cannot be had (errno kept).
std::string xf_receipt_md5(int dir, const std::string& name, bool own);
// True when the file name of dir (local: its path) lies under received_files and was received
// for another group than the worker's: a receipt never replaces it.
bool xf_receipt_held_elsewhere(int dir, const std::string& name, const std::string& local);
// The one end of every receipt: the received file partial of dir is checked against the
// announced size and MD5 (md5 may be null) on its descriptor, then under the received files'
// lock the name's group is checked, the name recorded for the worker's group and the file
// renamed onto name (local: its full path). XF_OK, or the failure's code: a file too short is
// kept (XF_DIFFERS: a later transfer completes it), one of wrong content removed.
int xf_receipt_put(int dir, const std::string& partial, const std::string& name,
                   const std::string& local, uint64_t size, const char* md5);

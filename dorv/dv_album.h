// The album list and the album folders. Every album that this host receives from a friend has
// one record in the album list <app dir>/conf/album.inf, a record-list file whose elements are
// the records (all values texts): ALBUMMGT_ALBUMID (the key of lookups), ALBUM_GROUPID (the
// subscription's group), ALBUMMGT_PATHNAME (a folder the user chose, may be empty), ALBUM_NAME
// (the name of the album's folder), ALBUM_ID (the id the group daemon sends; the key an update
// replaces), ALBUM_FOLDER_NAME (set by this host alone, see dv_album_replace) and whatever else
// the group daemon sent with the album.
//
// Every reader and writer holds the lock <app dir>/temp/album (waiting) while it reads or
// writes the file. The file is always written whole, to a temporary file in conf renamed into
// place, so that a failed write or a killed writer never loses the records already stored.
//
// Used by filewright (album files received and sent on), carewright (album updates) and the
// album viewer.
#pragma once
#include <cstdint>
#include <string>

struct yb_elem;
struct yb_list;

// Outcome of the functions that touch album.inf.
enum dv_album_status {
    DV_ALBUM_OK = 0,
    DV_ALBUM_NO_MEMORY,  // a list, a record or a file name could not be had
    DV_ALBUM_NO_LOCK,    // the album lock could not be taken
    DV_ALBUM_NO_ID,      // the record to store has no ALBUM_ID
    DV_ALBUM_WRITE,      // album.inf could not be written; the stored file stays as it was
};

// Reads album.inf under the album lock into list (added to what it holds); the lock is released
// before the return. A missing file adds nothing; an unreadable one adds what could be read.
dv_album_status dv_album_read(yb_list* list);
// The same for the GUI thread, which must not wait: the lock is tried once, and when another
// holds it the file is read without it (it is only ever replaced whole).
dv_album_status dv_album_read_nowait(yb_list* list);

// The record of album albumid (compared as exact text: "07" is not "7") for group groupid: the
// first record whose ALBUM_GROUPID is groupid written in decimal, else the first record
// without ALBUM_GROUPID; records of other groups are never the answer. Null when none.
yb_elem* dv_album_lookup(yb_list* albums, const char* albumid, uint32_t groupid);

// Stores a copy of record in album.inf: the record that the lookup finds for the record's
// ALBUM_ID and groupid is removed, the copy is appended at the end. The lock is held from the
// read to the end of the write. A folder is one album's: record's ALBUM_FOLDER_NAME (never the
// sender's) is first the old record's when the album keeps its name and chosen folder (an album
// received before keeps its folder), and while the folder is another record's it becomes
// "NAME (2)", "NAME (3)" ...; record itself is changed so, before it is copied.
dv_album_status dv_album_replace(yb_elem* record, uint32_t groupid);

// Album folder of record into *folder: ALBUMMGT_PATHNAME "/" ALBUM_NAME when the path is
// present and not empty, else <app dir>/received_files/ALBUM_NAME (ALBUM_FOLDER_NAME in place of
// ALBUM_NAME when the record has one that is a single name); separators merged. 0 (and
// *folder untouched) when ALBUM_NAME is missing or not a single name, ALBUMMGT_PATHNAME is not
// absolute, or the folder would be longer than a path may be.
int dv_album_folder(yb_elem* record, std::string* folder);

// Sub-path: the part of a file's source folder that is rebuilt under the album folder. With D
// the folder of file: when root is a plain absolute path and a prefix of D that ends at a
// component boundary, the sub-path is D from the last separator at or before the last
// character of root, so it keeps the root folder's own name (root /photos/Holiday, file
// /photos/Holiday/Day1/a.jpg: "/Holiday/Day1"; root "/": all of D).
enum dv_subpath_status {
    DV_SUBPATH_NONE = 0,  // no sub-path: the file goes flat into the album folder
    DV_SUBPATH_FOUND,     // *sub holds the sub-path, starting with '/'
    DV_SUBPATH_REFUSED,   // the sub-path would climb with ".." or be too long: refused
};
dv_subpath_status dv_album_subpath(const char* root, const char* file, std::string* sub);

// Joins a folder and the components that follow it (each "" or starting without or with a
// separator) and merges runs of separators; false when the result is longer than a path may
// be.
bool dv_album_join(const std::string& folder, const std::string& rest, std::string* out);

// The folders of the albums this host publishes. The album page records, for each album of a
// group, the pack folders of this host that the group daemon holds for it in
// <app dir>/conf/published.inf, a record-list file with one element per folder: ALBUM_GROUPID,
// ALBUM_ID and PATH (absolute and canonical: no link, "." or ".." in it). filewright sends a
// subscriber of the group the files under these folders and nothing else of the albums.
//
// Writers hold the lock <app dir>/temp/published and replace the file whole (written beside it,
// owner-only, renamed into place); readers take it without the lock.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Replaces the folders recorded for the album (groupid, albumid) by folders: each is resolved
// to its canonical form; one that does not resolve to a folder is left out (logged), and so is
// "/" or a folder that holds the application folder (its keys and settings would be shared),
// which is also added to *refused when given. No folder left removes the album's record. false
// when the list could not be written (the stored file stays as it was).
bool dv_published_set(uint32_t groupid, uint32_t albumid, const std::vector<std::string>& folders,
                      std::vector<std::string>* refused = nullptr);

// True when folder, resolved, is "/" or the application folder or one that holds it.
bool dv_published_holds_app(const std::string& folder);

// Drops the records of group groupid whose album is not in albums (the group's albums as the
// group daemon lists them). false when the list could not be written.
bool dv_published_keep(uint32_t groupid, const std::set<uint32_t>& albums);

// The recorded folders of group groupid. Each is only a name: the sender reaches it from "/"
// without following a link, so one moved or replaced by a link since it was recorded shares
// nothing. A missing or unreadable list gives none.
std::vector<std::string> dv_published_folders(uint32_t groupid);

// Every record as "GROUP ALBUM PATH", in the file's order (for tests and diagnosis).
std::vector<std::string> dv_published_records(void);

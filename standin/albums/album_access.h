// What the album transactions of the group role share: the session's user checked against a
// group, the refusal answer, and the album pack transactions (ALBUM_GETINFO,
// the full form of ALBUM_MODIFY).
#pragma once
#include <cstdint>
#include <string>

#include "yb_trans.h"

// The session's user id when the session is a user's and a member of group; else 0 with the
// refusal sent (*answered holds the send's result).
uint32_t standin_album_group_user(PTRANS t, uint32_t cert, uint32_t group, int* answered);
// (i4 5, s text).
int standin_album_refuse(PTRANS t, const std::string& text);
// Whether host belongs to the user (its USER setting is the user's e-mail).
bool standin_host_of_user(int64_t host, uint32_t uid);

// ALBUM_GETINFO (u4 group, u4 album).
int standin_album_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert);
// ALBUM_MODIFY (u4 group, u4 album, u4 user, l) with album settings and packs; the values stay
// the caller's.
int standin_album_modify_full(PTRANS t, int count, void** values, int* types, uint32_t cert);
// ALBUM_CREATE (u4 group, l the new album's settings): (i4 0, u4 album id, s "ok").
int standin_album_create(PTRANS t, int count, void** values, int* types, uint32_t cert);
// Records a notice of album to target ("group" or a user id) for `album show`'s NOTIFIED lines.
void standin_album_notified_add(int64_t album, const std::string& target, bool email, bool message,
                                const std::string& content);

// Group membership and storage records of the state database, shared by the roles and by
// `standin admin`.
#pragma once
#include <cstdint>

#include "db.h"
#include "yb_list.h"
#include "yb_sess.h"

bool group_is_member(uint32_t group, uint32_t host);
// The host's default group, else the lowest group it belongs to, else 0.
uint32_t group_of_host(uint32_t host);
// A new list of the host's storages in the group (STORAGEID, GROUPID, TOTALSPACE, USEDSPACE,
// AVAILABLE, FULL, FS_FULL, STATUS, PATH), or null.
yb_list* standin_storage_list(uint32_t group, uint32_t host);
// A new list with one element per group of the hosts given (GROUPID, GROUP_NAME, and DEFAULT
// "1" on the default group of those hosts), or null.
yb_list* standin_group_list(const char* where_hosts_sql, const DbValue& key);

// Service function of the group role for the services it hands to a child: 1 when the
// session was handed over.
int group_hand_over(PSESS psess);

// The group's privacy as GROUP_GETINFO reports it: 1 private (the default), 2 public.
bool group_set_privacy(int64_t group, int64_t privacy);

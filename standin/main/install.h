// The main daemon's transactions for a user installing a new machine (install.cpp), and the
// user's groups they share with CORE_GROUP_LIST and CORE_GRPDAEMON_GETINFO.
#pragma once
#include <cstdint>
#include <string>

#include "yb_list.h"
#include "yb_trans.h"

// CORE_HOST_DECLARE, HOST_GETINFO, CORE_CERT_GETINFO, GROUP_CREATE, HOST_MODIFY, STORAGE_CREATE.
void standin_register_install_transactions(void);

// A new list with one element per group of the user (GROUPID, GROUP_NAME, DEFAULT "1" on his
// default group: `user set ... DEFAULT_GROUP=`, else his hosts' default), or null.
yb_list* standin_user_group_list(const char* email);
// Whether the group is one of the user's (`group users`, or one of his hosts is a member).
bool standin_user_in_group(const char* email, uint32_t group);
// `user set ID DEFAULT_GROUP=G`.
bool standin_set_default_group(int64_t user, int64_t group);
// `standin admin issuer PKIDIR`: the folder holding ca.crt and ca.key that mints host
// certificates. Exit status 0 or 1.
int standin_admin_issuer(const std::string& folder);

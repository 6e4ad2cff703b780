// The update packages the main daemon offers: PACKAGE_GETINFO and FTP_GET_LIST on the main
// role, and the `standin admin package` and `standin admin ftp` commands that set them.
#pragma once
#include <string>
#include <vector>

// Registers PACKAGE_GETINFO and FTP_GET_LIST.
void standin_register_update_transactions(void);

// `package set FILE MAJOR.MINOR-RELEASE [INFO=...] [LEVEL=n]`, `package override NAME=VALUE...`
// (an empty value removes the property), `package clear`; `ftp add ADDRESS`, `ftp clear`.
// a[0] is the command's name. Exit status 0, 1 or 2.
int standin_admin_package(const std::vector<std::string>& a);
int standin_admin_ftp(const std::vector<std::string>& a);

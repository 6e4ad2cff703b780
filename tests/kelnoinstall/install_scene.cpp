/*
 * Lays out, under the given folder, the host identity, key file, daemon addresses and group list
 * that the test programs start from.
 */
#include "install_scene.h"

#include "dv_net.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_list.h"

void install_scene_make(const std::string& app) {
    for (const char* sub : {"/security", "/conf", "/temp", "/log"}) kt::mkdirs(app + sub);
    // Set before dorv_set_groupid below, which is handed the group list but no path.
    set_app_dir(app.c_str());
    kt::write_file(app + "/security/hostid", "CLIENT_HOSTID=501\n");
    kt::write_file(app + "/security/client.pem", "not a key: only its presence counts here\n");
    kt::write_file(app + "/security/daemon",
                   "DAEMON_HOSTID=900\nDAEMON_HOSTNAME=127.0.0.1\nDAEMON_PORT=4438\n");
    PLIST groups = yb_list_newlist();
    PELEM family = yb_list_addelem(groups, nullptr);
    yb_list_addprop(family, "GROUPID", "7");
    yb_list_addprop(family, "GROUP_NAME", "Family");
    PELEM work = yb_list_addelem(groups, nullptr);
    yb_list_addprop(work, "GROUPID", "9");
    yb_list_addprop(work, "GROUP_NAME", "Work");
    yb_list_addprop(work, "DEFAULT", "1");
    // The list stays owned here, so it is freed once the call returns.
    dorv_set_groupid(groups);
    yb_list_del(groups);
    // The file suffix is a GROUPID from the list above: 9 is Work, 7 is Family.
    kt::write_file(app + "/security/groupid.9",
                   "GRPDAEMON_HOSTNAME=127.0.0.1\nGRPDAEMON_PORT=4439\nGRPDAEMON_HOSTID=3007\n");
    kt::write_file(app + "/security/groupid.7",
                   "GRPDAEMON_HOSTNAME=gd7.example\nGRPDAEMON_PORT=4440\nGRPDAEMON_HOSTID=3008\n");
}

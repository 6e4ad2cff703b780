// main of the main program's test programs: a machine with a host id, a host key file and two
// groups (the second one DEFAULT, each with its cached group daemon) in a temporary application
// folder, the log written there at level 8, then the application object, as kelnoinstall makes
// them; the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "install_scene.h"
#include "testsupport.h"
#include "yb_gDorv.h"
#include "yb_log.h"
#include "yb_log_internal.h"
#include "yb_xerror.h"

namespace {
kt::TempDir* g_app = nullptr;
}

const std::string& install_scene_dir() {
    return g_app->path();
}

std::string install_scene_log() {
    yb_log_open();
    fflush(nullptr);
    return kt::read_file(g_app->path() + "/log/install_test.lg1");
}

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    static kt::TempDir app;
    g_app = &app;
    setenv("KELNODIR", app.path().c_str(), 1);
    install_scene_make(app.path());
    yb_log_init(app.path().c_str(), "install_test", 8, 1);
    // One file for the whole run, never rotated, so that the tests read every line they caused.
    yb_log_set_maxsize(1LL << 40);
    init_xerror();
    yb_gDorv dorv(argc, argv, QStringLiteral("ginstall_test"));
    return RUN_ALL_TESTS();
}

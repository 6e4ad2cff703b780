// main of the GUI test programs: the application object exists for every test, as in the
// programs themselves; the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

#include "yb_gApplication.h"
#include "yb_log.h"
#include "yb_xerror.h"

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    const char* level = getenv("YB_TEST_LEVEL");
    yb_log_init(".", "test_gui", level ? atoi(level) : 0, 0);
    init_xerror();
    yb_gApplication app(argc, argv, QStringLiteral("kelno_gui_test"));
    return RUN_ALL_TESTS();
}

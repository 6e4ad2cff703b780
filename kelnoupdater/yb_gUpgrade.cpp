/*
 * Builds the updater's window around one page that shares the window's update flag, and separately
 * computes a window position within the primary screen's work area.
 */
#include "yb_gUpgrade.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "GUMainPage.h"
#include "yb_log.h"

yb_gUpgrade::yb_gUpgrade(QWidget* parent, const QString& name)
    : yb_gWizardWindow(parent, name, true) {
    setWindowTitle(tr("Upgrade information"));
    setWindowFlags(Qt::FramelessWindowHint);
    menuBar()->hide();
    // Set before the page receives its address: assigned afterwards, it would overwrite anything
    // the page's construction stored there.
    update = true;
    page = new GUMainPage(this, QStringLiteral("GUMainPage"), &update);
    initBasicWindow(page);
}

bool yb_gUpgrade::gui_event(QObject*, int, QObject*) {
    return true;
}

int move_to_the_right_position(int* x, int* y, int width, int height) {
    if (!x || !y) {
        YB_BADEND(1);
        return 0;
    }
    const int x0 = *x, y0 = *y;
    YB_LOG(5, "before x=%d, y=%d", x0, y0);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    const QRect area = screen->availableGeometry();
    const int left = area.x(), top = area.y();
    const int right = left + area.width(), bottom = top + area.height();
    YB_LOG(5, "desk_tx=%d, desk_ty=%d", left, top);
    YB_LOG(5, "desk_bx=%d, desk_by=%d", right, bottom);
    int nx = x0;
    if (x0 < left) nx = left + 1;
    if (x0 > right) nx = right - width - 1;
    // Tests the wanted x0, not nx, so this result replaces the left-edge one: with an area from 0
    // to 300 and width 330, x0 = -5 first gives 1, then 300 - 330 - 1 = -31.
    if (x0 + width > right) nx = right - width - 1;
    int ny = y0;
    if (y0 < top) ny = top + 1;
    if (y0 > bottom) ny = bottom - height - 1;
    if (y0 + height > bottom) ny = bottom - height - 1;
    *x = nx;
    *y = ny;
    YB_LOG(1, "after x=%d, y=%d", nx, ny);
    return 1;
}

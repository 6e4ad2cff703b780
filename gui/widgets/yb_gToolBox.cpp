/*
 * Wraps QToolBox so that callers choose and read the current page by its widget instead of by its
 * index.
 */
#include "yb_gToolBox.h"

#include "yb_gWidget.h"

yb_gToolBox::yb_gToolBox(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : QToolBox(parent, flags) {
    yb_gWidgetTrace trace("yb_gToolBox::yb_ToolBox", 7);
    yb_gWidget_init(this, name);
    // Comes after yb_gWidget_init, which leaves the frame alone.
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("QToolBox::tab { background-color: palette(window);}"));
}

void yb_gToolBox::enable(bool on) {
    yb_gWidgetTrace trace("yb_gToolBox::enable", 7);
    setEnabled(on);
}

bool yb_gToolBox::set_current(QWidget* page) {
    yb_gWidgetTrace trace("yb_gToolBox::set_current", 7);
    // indexOf gives -1 for a widget that is not a page, which the next test turns into a refusal
    // before the current page is touched.
    const int index = page ? indexOf(page) : 0;
    if (index < 0) return false;
    setCurrentIndex(index);
    return true;
}

QWidget* yb_gToolBox::get_current() {
    yb_gWidgetTrace trace("yb_gToolBox::get_current", 7);
    // Null while the box has no pages.
    return currentWidget();
}

QWidget* yb_gToolBox::getParentPage() {
    yb_gWidgetTrace trace("yb_gToolBox::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gPage"});
}

// menu:VIEW: a right click on the view's current row (its first row when none), as the user
// makes it; the context menu that opens is printed and closed again:
// MENU\t<view>\t<entries, comma-separated, a disabled one prefixed with !>, or "-" when no
// menu opened.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <string>

#include "probe_show.h"
#include "yb_gViewBase.h"

namespace {

std::string entries(const QMenu* menu) {
    std::string text;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (!text.empty()) text += ",";
        if (!a->isEnabled()) text += "!";
        text += probe_show_escape(a->text());
    }
    return text.empty() ? "-" : text;
}

int menu(ShowHost& host, const std::vector<std::string>& f) {
    auto* view = qobject_cast<yb_gViewBase*>(probe_show_find(host, f[0]));
    if (!view || !view->model()) return SHOW_FAILED;
    QModelIndex index = view->currentIndex();
    if (!index.isValid()) index = view->model()->index(0, 0, view->rootIndex());
    const QPoint p = index.isValid() ? view->visualRect(index).center() : QPoint(5, 5);
    std::string shown = "-";
    // The menu runs its own event loop: the timer reads it from within and closes it.
    QTimer reader;
    reader.setSingleShot(true);
    QObject::connect(&reader, &QTimer::timeout, [&shown] {
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown = entries(m);
            m->close();
        }
    });
    reader.start(0);
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, view->viewport()->mapToGlobal(p));
    QApplication::sendEvent(view->viewport(), &e);
    printf("MENU\t%s\t%s\n", probe_show_escape(view->objectName()).c_str(), shown.c_str());
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_SHOW_STEP("menu", 1, 1, menu);

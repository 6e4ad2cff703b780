// A page step of gui_probe page on the pages' views:
//   emptytext:VIEW   EMPTY\t<view>\t<the text the view shows while it has no row>
#include <QApplication>
#include <QString>

#include <cstdio>

#include "probe_page.h"
#include "probe_show.h"
#include "yb_gViewBase.h"

namespace {

int emptytext(QWidget*, const QString& fields, bool bare) {
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_gViewBase* view = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!view) view = top->findChild<yb_gViewBase*>(fields);
    if (!view) return SHOW_FAILED;
    printf("EMPTY\t%s\t%s\n", fields.toUtf8().constData(),
           probe_show_escape(view->get_default_message()).c_str());
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_PAGE_STEP("emptytext", emptytext);

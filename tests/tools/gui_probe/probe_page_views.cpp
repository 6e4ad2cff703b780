// A page step of gui_probe page on the pages' views:
//   emptytext:VIEW   EMPTY\t<view>\t<the text the view shows while it has no row>
//   isloading:VIEW   LOADING\t<view>\t1 while the view shows its loading animation, else 0
#include <QApplication>
#include <QString>

#include <cstdio>

#include "probe_page.h"
#include "probe_show.h"
#include "yb_gViewBase.h"

namespace {

yb_gViewBase* find_view(const QString& fields) {
    yb_gViewBase* view = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!view) view = top->findChild<yb_gViewBase*>(fields);
    return view;
}

int emptytext(QWidget*, const QString& fields, bool bare) {
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_gViewBase* view = find_view(fields);
    if (!view) return SHOW_FAILED;
    printf("EMPTY\t%s\t%s\n", fields.toUtf8().constData(),
           probe_show_escape(view->get_default_message()).c_str());
    fflush(stdout);
    return SHOW_DONE;
}

int isloading(QWidget*, const QString& fields, bool bare) {
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_gViewBase* view = find_view(fields);
    if (!view) return SHOW_FAILED;
    printf("LOADING\t%s\t%d\n", fields.toUtf8().constData(), view->is_loading() ? 1 : 0);
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_PAGE_STEP("emptytext", emptytext);
PROBE_PAGE_STEP("isloading", isloading);

// The friends' albums page's steps of gui_probe page:
//   current:VIEW         CURRENT\t<view>\t<row path of its current row, - when none>
//   hand:FILE            the first element of the record-list file handed to the page as the
//                        album viewer hands an album (SSPage::subscribe, which takes it over)
#include <QAbstractItemView>
#include <QApplication>
#include <QString>

#include <cstdio>

#include "SSPage.h"
#include "probe_page.h"
#include "probe_show.h"
#include "yb_list.h"

namespace {

int current(QWidget*, const QString& fields, bool bare) {
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    QAbstractItemView* view = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!view) view = top->findChild<QAbstractItemView*>(fields);
    if (!view) return SHOW_FAILED;
    QString path;
    for (QModelIndex i = view->currentIndex(); i.isValid(); i = i.parent())
        path = QString::number(i.row()) + (path.isEmpty() ? QString() : QLatin1Char('.') + path);
    printf("CURRENT\t%s\t%s\n", fields.toUtf8().constData(),
           path.isEmpty() ? "-" : path.toUtf8().constData());
    fflush(stdout);
    return SHOW_DONE;
}

int hand(QWidget* w, const QString& fields, bool bare) {
    auto* page = qobject_cast<SSPage*>(w);
    if (!page) return SHOW_FAILED;
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_elem* album = probe_page_first_record(fields);
    if (!album) return SHOW_FAILED;
    return page->subscribe(album) ? SHOW_DONE : SHOW_FAILED;
}

}  // namespace

PROBE_PAGE_STEP("current", current);
PROBE_PAGE_STEP("hand", hand);

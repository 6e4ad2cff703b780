// The new-restore page's steps of gui_probe page:
//   handover:FILE        the record-list file posted to "backup_backupmain_newrst" as the
//                        restore browser hands a selection over (USER, a kind-10 value that
//                        the receiver takes over with its list)
//   props:VIEW           PROPS\t<view>, then PROP\t<row>\t<name>\t<value> for every property of
//                        every top-level row of the list view, rows in order, each row's
//                        properties sorted by name
#include <QApplication>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "page_paths.h"
#include "probe_page.h"
#include "probe_show.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gPage.h"
#include "yb_gViewList.h"
#include "yb_list.h"

namespace {

int handover(QWidget* w, const QString& fields, bool bare) {
    auto* page = qobject_cast<yb_gPage*>(w);
    if (!page) return SHOW_FAILED;
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_list* list = yb_list_newlist();
    if (!list) return SHOW_FAILED;
    if (!yb_list_read(fields.toLocal8Bit().constData(), list)) {
        yb_list_del(list);
        return SHOW_FAILED;
    }
    auto* value = new yb_gGenericObject(list);
    if (!page->post(1, page, page_path::newrst, USER, value)) {
        delete value;
        yb_list_del(list);
        return SHOW_FAILED;
    }
    return SHOW_DONE;
}

int newrst_props(QWidget*, const QString& fields, bool bare) {
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_gViewList* view = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!view) view = top->findChild<yb_gViewList*>(fields);
    if (!view) return SHOW_FAILED;
    // The list links the view's own elements: unlinked before it goes.
    yb_list* rows = view->get_current_list();
    if (!rows) return SHOW_FAILED;
    printf("PROPS\t%s\n", fields.toUtf8().constData());
    int n = 0;
    for (yb_elem* e = rows->phead; e; e = e->pnext, ++n) {
        std::vector<std::pair<std::string, std::string>> all;
        for (yb_prop* p = e->pprop; p; p = p->pnext)
            all.emplace_back(p->propnom ? p->propnom : "", p->propval ? p->propval : "");
        std::sort(all.begin(), all.end());
        for (const auto& [name, value] : all)
            printf("PROP\t%d\t%s\t%s\n", n, name.c_str(), value.c_str());
    }
    while (rows->phead) yb_list_removelem(rows, rows->phead);
    yb_list_del(rows);
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_PAGE_STEP("handover", handover);
PROBE_PAGE_STEP("props", newrst_props);

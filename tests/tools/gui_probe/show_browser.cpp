// The browser set of gui_probe show: "browser" holds the text browser "browser" (show_more.cpp)
// and the generic browser "gb" (its own model) with columns CPNT_NAME and SIZE and the rows a,
// b (children b1 and b2) and c. Steps:
// view:NAME:list|icon|tree triggers the entry of the browser's view menu, sel:NAME:R clicks row
// R under the root of the view in use. The view sets' row steps reach the three views by their
// names (NAME_pvl_gb, NAME_pvt_gb, NAME_pvi_gb). After the events the set prints VIEW (the
// object name of the view in use) and SELECTED (the CPNT_NAMEs of the selected rows).
#include <QAbstractItemView>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

#include "probe_show.h"
#include "yb_gAction.h"
#include "yb_gGenericBrowser.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_list.h"

// The text browser that the "browser" set has held since before the generic browser.
void probe_show_text_browser(ShowHost& host);

namespace {

using List = yb_list_ptr;

List browser_rows(std::initializer_list<const char*> names) {
    List l(yb_list_newlist());
    for (const char* n : names) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        yb_list_addprop(e, "CPNT_NAME", n);
        yb_list_addprop(e, "SIZE", "1");
    }
    return l;
}

void browser_summary(ShowHost& host) {
    auto* gb = host.findChild<yb_gGenericBrowser*>();
    if (!gb) return;
    QWidget* view = gb->get_current_view();
    printf("VIEW\t%s\n", view ? probe_show_escape(view->objectName()).c_str() : "-");
    std::string names;
    if (yb_list* sel = gb->get_selected_list()) {
        for (yb_elem* e = sel->phead; e; e = e->pnext) {
            const char* n = yb_list_getprop(e, "CPNT_NAME");
            if (!names.empty()) names += ",";
            names += probe_show_escape(QString::fromUtf8(n ? n : ""));
        }
        yb_list_del(sel);
    }
    printf("SELECTED\t%s\n", names.c_str());
}

// The generic browser is built on a stand-in parent named as the host, so that it gets its
// names and its construction's own events stay out of the record; then it joins the host, after
// the text browser, which keeps the first focus.
void browser_build(ShowHost& host) {
    probe_show_text_browser(host);
    QWidget builder;
    builder.setObjectName(host.objectName());
    auto* gb =
        new yb_gGenericBrowser(&builder, "gb", {"CPNT_NAME", "SIZE"}, {"Name", "Size"}, true);
    List top = browser_rows({"a", "b", "c"});
    gb->update(top.get(), nullptr, nullptr);
    List kids = browser_rows({"b1", "b2"});
    gb->set_child_list(gb->get_child_index(QModelIndex(), 1, 0), kids.get());
    host.add(gb);
    host.on_finish = [&host] { browser_summary(host); };
}

yb_gGenericBrowser* browser_of(ShowHost& host, const std::string& name) {
    return qobject_cast<yb_gGenericBrowser*>(probe_show_find(host, name));
}

int browser_view(ShowHost& host, const std::vector<std::string>& f) {
    if (f[1] != "list" && f[1] != "icon" && f[1] != "tree") return SHOW_USAGE;
    yb_gGenericBrowser* gb = browser_of(host, f[0]);
    if (!gb) return SHOW_FAILED;
    yb_gAction* entry = f[1] == "list" ? gb->pac_vlm : f[1] == "icon" ? gb->pac_vim : gb->pac_vtm;
    entry->trigger();
    return SHOW_DONE;
}

int sel(ShowHost& host, const std::vector<std::string>& f) {
    const std::string& r = f[1];
    if (r.empty() || r.size() > 6 || r.find_first_not_of("0123456789") != std::string::npos)
        return SHOW_USAGE;
    yb_gGenericBrowser* gb = browser_of(host, f[0]);
    if (!gb || !gb->get_model()) return SHOW_FAILED;
    auto* v = qobject_cast<QAbstractItemView*>(gb->get_current_view());
    const QModelIndex i = gb->get_model()->index(std::stoi(r), 0, v->rootIndex());
    if (!i.isValid()) return SHOW_FAILED;
    v->scrollTo(i);
    probe_show_settle();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, v->visualRect(i).center());
    return SHOW_DONE;
}

}  // namespace

PROBE_SHOW_SET("browser", browser_build);
PROBE_SHOW_STEP("view", 2, 2, browser_view);
PROBE_SHOW_STEP("sel", 2, 2, sel);

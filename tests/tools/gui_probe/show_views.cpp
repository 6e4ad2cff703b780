// The view sets of gui_probe show: "viewlist", "viewlistfs" and "viewtree" hold the view
// "probe_v" (columns CPNT_NAME, SIZE, TYPE; rows a, b, c; b has the children b1 and b2), and
// the steps that act on a view (these three or the icon view) as the user or the program
// would. After the events the set prints ROWS (the CPNT_NAMEs under the root) and CURRENT
// (the current row's CPNT_NAME or -).
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

#include "probe_show.h"
#include "show_views.h"
#include "yb_gTreeModel.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_gViewListFS.h"
#include "yb_gViewTree.h"
#include "yb_list.h"

// The returned handle owns the list and its elements, so the caller must keep it for as long as it
// uses the raw pointer from get().
ProbeList probe_view_rows(std::initializer_list<const char*> names) {
    ProbeList l(yb_list_newlist());
    for (const char* n : names) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        yb_list_addprop(e, "CPNT_NAME", n);
        yb_list_addprop(e, "SIZE", "1");
        // The second character decides: for "a" it is the terminator, which gives D, and for "b1"
        // it is '1', which gives F. A name needs at least one character for n[1] to lie inside the
        // string.
        yb_list_addprop(e, "TYPE", n[1] ? "F" : "D");
    }
    return l;
}

// Hands o to f as the view class it really is. f is compiled for both classes, so a generic lambda
// passed here may use only members that yb_gViewBase and yb_gViewIcon both offer. A null o fails
// both casts and gives SHOW_FAILED, so callers can pass the result of a lookup unchecked.
template <typename F>
int probe_view_call(QObject* o, F&& f) {
    if (auto* b = qobject_cast<yb_gViewBase*>(o)) return f(b);
    if (auto* i = qobject_cast<yb_gViewIcon*>(o)) return f(i);
    return SHOW_FAILED;
}

void probe_view_summary(QAbstractItemView* v) {
    if (!v || !v->model()) return;
    std::string names;
    QAbstractItemModel* m = v->model();
    // Rows are counted under the view's root, not under the top of the model, so the line follows
    // a view that has moved: with b as the root it reads b1,b2.
    for (int r = 0; r < m->rowCount(v->rootIndex()); ++r) {
        if (r) names += ",";
        names += probe_show_escape(m->index(r, 0, v->rootIndex()).data().toString());
    }
    printf("ROWS\t%s\t%s\n", probe_show_escape(v->objectName()).c_str(), names.c_str());
    // The element comes out through the captured reference, as the call itself returns only a step
    // status. It stays null, and prints as -, when the view is of neither class or has no current
    // row.
    yb_elem* cur = nullptr;
    probe_view_call(v, [&cur](auto* view) {
        cur = view->get_current_elem();
        return SHOW_DONE;
    });
    const char* n = cur ? yb_list_getprop(cur, "CPNT_NAME") : nullptr;
    printf("CURRENT\t%s\t%s\n", probe_show_escape(v->objectName()).c_str(), n ? n : "-");
}

namespace {

// One builder for the three sets. The rows have to go in before the children, because the children
// are attached to an index of the model that the first update fills.
template <typename View>
void views_build(ShowHost& host) {
    const QStringList props{"CPNT_NAME", "SIZE", "TYPE"};
    auto* v = new View(&host, "v", props, {"Name", "Size", "Type"}, 1);
    ProbeList top = probe_view_rows({"a", "b", "c"});
    // The tree's update takes the list alone, the others take two more arguments. The branch not
    // chosen is discarded at compile time, so each class needs only its own form.
    if constexpr (std::is_same_v<View, yb_gViewTree>)
        v->update(top.get());
    else
        v->update(top.get(), nullptr, nullptr);
    ProbeList kids = probe_view_rows({"b1", "b2"});
    // Row 1 of the top level is b, the second name in the list above.
    v->get_model()->set_child_list(v->get_model()->index(1, 0), kids.get());
    host.add(v);
    // The pointer is captured by value, since the hook runs after this function has returned and
    // its locals are gone.
    host.on_finish = [v] { probe_view_summary(v); };
}

// Any view of the sets, the icon view included.
QAbstractItemView* views_view(ShowHost& host, const std::string& name) {
    QObject* o = probe_show_find(host, name);
    // The two casts only test the class; the static_cast below relies on one of them having
    // succeeded. An unknown name gives null, which fails both.
    if (qobject_cast<yb_gViewBase*>(o) || qobject_cast<yb_gViewIcon*>(o))
        return static_cast<QAbstractItemView*>(o);
    return nullptr;
}

// Accepts unsigned decimal digits only. The limit of six keeps the value at 999999 or less, so
// std::stoi can neither overflow nor throw.
bool views_number(const std::string& s, int* out) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::stoi(s);
    return true;
}

// "R" or "R/C": row R of the top level, or child C of it.
bool row_index(QAbstractItemView* v, const std::string& s, QModelIndex* out) {
    // Without a slash, substr(0, npos) takes the whole text and c keeps -1, a value no parsed
    // number can have. "1/0" gives r = 1 and c = 0, which is b1. The view must have a model; both
    // callers check that first.
    const size_t slash = s.find('/');
    int r = 0, c = -1;
    if (!views_number(s.substr(0, slash), &r)) return false;
    if (slash != std::string::npos && !views_number(s.substr(slash + 1), &c)) return false;
    QAbstractItemModel* m = v->model();
    QModelIndex i = m->index(r, 0);
    if (c >= 0) i = m->index(c, 0, i);
    *out = i;
    // True says only that the text was well formed. The index can still be invalid, so callers
    // test isValid() for themselves.
    return true;
}

// The step's view and row; SHOW_USAGE for a malformed row, SHOW_FAILED for an unknown view
// or a row that does not exist.
int target(ShowHost& host, const std::vector<std::string>& f, QAbstractItemView** v,
           QModelIndex* index) {
    *v = views_view(host, f[0]);
    // The model is checked before the text is parsed because row_index uses it. An unknown view
    // therefore gives SHOW_FAILED even when the row is malformed too.
    if (!*v || !(*v)->model()) return SHOW_FAILED;
    if (!row_index(*v, f[1], index)) return SHOW_USAGE;
    return index->isValid() ? SHOW_DONE : SHOW_FAILED;
}

// Brings the row into view so that visualRect gives a point that can be clicked. A tree opens the
// parent, while the list and icon views make the parent their root, which for a top-level row
// means going back to the top. Opening one parent is enough, as row_index goes no deeper than one
// child.
void reveal(QAbstractItemView* v, const QModelIndex& index) {
    if (auto* tree = qobject_cast<yb_gViewTree*>(v); tree && index.parent().isValid())
        tree->expand(index.parent());
    if (auto* list = qobject_cast<yb_gViewList*>(v); list && index.parent() != v->rootIndex())
        list->set_root_index(index.parent());
    if (auto* icon = qobject_cast<yb_gViewIcon*>(v); icon && index.parent() != v->rootIndex())
        icon->set_root_index(index.parent());
    probe_show_settle();
    v->scrollTo(index);
}

int row(ShowHost& host, const std::vector<std::string>& f) {
    QAbstractItemView* v = nullptr;
    QModelIndex i;
    // The steps go on only when target returns zero, so they depend on SHOW_DONE being zero.
    if (int st = target(host, f, &v, &i)) return st;
    reveal(v, i);
    // Item views take mouse input on their viewport, and visualRect is in viewport coordinates, so
    // the point needs no mapping.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, v->visualRect(i).center());
    return SHOW_DONE;
}

int views_dclick(ShowHost& host, const std::vector<std::string>& f) {
    QAbstractItemView* v = nullptr;
    QModelIndex i;
    if (int st = target(host, f, &v, &i)) return st;
    reveal(v, i);
    const QPoint p = v->visualRect(i).center();
    // The row is chosen by a click of its own, so that the double click counts as one.
    if (v->currentIndex().row() != i.row() || v->currentIndex().parent() != i.parent()) {
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, p);
        // Waiting past the double click interval keeps this click from pairing with the first
        // press of the double click below. With an interval of 400 ms the wait is 450 ms.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    return SHOW_DONE;
}

// Sends the context menu event by itself, with no mouse press before it. Unlike row and dclick it
// does not call reveal, so the row has to be in view already.
int rclick(ShowHost& host, const std::vector<std::string>& f) {
    QAbstractItemView* v = nullptr;
    QModelIndex i;
    if (int st = target(host, f, &v, &i)) return st;
    const QPoint p = v->visualRect(i).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, v->viewport()->mapToGlobal(p));
    QApplication::sendEvent(v->viewport(), &e);
    return SHOW_DONE;
}

// Changes the current row through the view's own method, as a program would, with no mouse event
// and no reveal.
int setcur(ShowHost& host, const std::vector<std::string>& f) {
    QAbstractItemView* v = nullptr;
    QModelIndex i;
    if (int st = target(host, f, &v, &i)) return st;
    return probe_view_call(v, [&i](auto* view) {
        view->set_current_index(i);
        return SHOW_DONE;
    });
}

// The views that move their root: the list views and the icon view.
template <typename F>
int rooted(ShowHost& host, const std::string& name, F&& f) {
    // A tree matches neither cast, so root, up and top give SHOW_FAILED for it.
    QObject* o = probe_show_find(host, name);
    if (auto* list = qobject_cast<yb_gViewList*>(o)) return f(list);
    if (auto* icon = qobject_cast<yb_gViewIcon*>(o)) return f(icon);
    return SHOW_FAILED;
}

int root(ShowHost& host, const std::vector<std::string>& f) {
    return rooted(host, f[0], [&f](auto* v) {
        // row_index needs a model, so this test has to come first.
        if (!v->model()) return SHOW_FAILED;
        QModelIndex i;
        if (!row_index(v, f[1], &i)) return SHOW_USAGE;
        if (!i.isValid()) return SHOW_FAILED;
        v->set_root_index(i);
        return SHOW_DONE;
    });
}

int up(ShowHost& host, const std::vector<std::string>& f) {
    return rooted(host, f[0], [](auto* v) { return v->go_up() ? SHOW_DONE : SHOW_FAILED; });
}

int top(ShowHost& host, const std::vector<std::string>& f) {
    return rooted(host, f[0], [](auto* v) {
        // go_top gives no result that is looked at, so the step succeeds for any view that rooted
        // accepts; up passes on what go_up reports.
        v->go_top();
        return SHOW_DONE;
    });
}

int sortby(ShowHost& host, const std::vector<std::string>& f) {
    int col = 0;
    // The arguments are checked before the view is looked up, so a malformed one gives SHOW_USAGE
    // even for an unknown view. The fields 1 and 1 sort column 1 in descending order.
    if (!views_number(f[1], &col) || (f[2] != "0" && f[2] != "1")) return SHOW_USAGE;
    return probe_view_call(probe_show_find(host, f[0]), [&](auto* v) {
        v->sort(col, f[2] == "0" ? Qt::AscendingOrder : Qt::DescendingOrder);
        return SHOW_DONE;
    });
}

int menuevent(ShowHost& host, const std::vector<std::string>& f) {
    // The flag is reached through yb_gViewBase alone, so the icon view is refused here although
    // the other steps accept it. No step sets it back to false.
    auto* v = qobject_cast<yb_gViewBase*>(probe_show_find(host, f[0]));
    if (!v) return SHOW_FAILED;
    v->menu_event = true;
    return SHOW_DONE;
}

int loading(ShowHost& host, const std::vector<std::string>& f) {
    return probe_view_call(probe_show_find(host, f[0]), [&f](auto* v) {
        return v->set_loading(QString::fromUtf8(f[1].c_str())) ? SHOW_DONE : SHOW_FAILED;
    });
}

int unloading(ShowHost& host, const std::vector<std::string>& f) {
    return probe_view_call(probe_show_find(host, f[0]),
                           [](auto* v) { return v->unset_loading() ? SHOW_DONE : SHOW_FAILED; });
}

}  // namespace

PROBE_SHOW_SET("viewlist", views_build<yb_gViewList>);
PROBE_SHOW_SET("viewlistfs", views_build<yb_gViewListFS>);
PROBE_SHOW_SET("viewtree", views_build<yb_gViewTree>);
// The two numbers are the fewest and the most fields a step takes, the view's name included. The
// functions index f without checking its size, so these must match what they read.
PROBE_SHOW_STEP("row", 2, 2, row);
PROBE_SHOW_STEP("dclick", 2, 2, views_dclick);
PROBE_SHOW_STEP("rclick", 2, 2, rclick);
PROBE_SHOW_STEP("setcur", 2, 2, setcur);
PROBE_SHOW_STEP("root", 2, 2, root);
PROBE_SHOW_STEP("up", 1, 1, up);
PROBE_SHOW_STEP("top", 1, 1, top);
PROBE_SHOW_STEP("sortby", 3, 3, sortby);
PROBE_SHOW_STEP("menuevent", 1, 1, menuevent);
PROBE_SHOW_STEP("loading", 2, 2, loading);
PROBE_SHOW_STEP("unloading", 1, 1, unloading);

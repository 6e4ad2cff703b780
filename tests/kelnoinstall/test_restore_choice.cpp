// What the new-restore wizard lists after the restore browser's "Add selected items to your
// restore", in the real backup window: the wizard opens the browser window, whose backup index
// is a recorded tree handed to it as the dispatcher hands replies (the home folder with three
// folders, one of them with three files). The button takes the ticked rows, or with none ticked
// the highlighted one; a folder the user opened stays highlighted and is never taken besides
// ticked rows; a folder and what lies under it are never both listed, whichever comes first.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QStringList>

#include <set>
#include <string>
#include <vector>

#include "RBrowserPage.h"
#include "RNewPage.h"
#include "page_paths.h"
#include "qtsupport.h"
#include "reply_rows.h"
#include "yb_gBackupWPages.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGBdb.h"
#include "yb_gRestoreWBrowser.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gTreeModel.h"
#include "yb_gViewList.h"
#include "yb_gViewTree.h"
#include "yb_list.h"

namespace {

using gt::settle;

// A reply list of index entries: folder, name, CPNTTYPE (2 folder, 3 file); every entry has a
// size and a modification time, as the wizard asks.
yb_list* entries(const std::string& dir, const std::vector<std::pair<std::string, const char*>>& rows) {
    yb_list* l = yb_list_newlist();
    for (const auto& [name, type] : rows) {
        yb_elem* e = yb_list_addelem(l, nullptr);
        yb_list_addprop(e, "DIRNAME", dir.c_str());
        yb_list_addprop(e, "FILENAME", name.c_str());
        yb_list_addprop(e, "CPNTTYPE", type);
        yb_list_addprop(e, "FILESIZE", "10");
        yb_list_addprop(e, "MODTIME", "1000");
    }
    return l;
}

struct Wizard {
    Wizard() {
        // A daemon address where nothing listens: the browser's own replies are the test's.
        yb_gDorv::set_grpd_hostid(3007);
        yb_gDorv::set_grpd_hostname("127.0.0.1");
        yb_gDorv::set_grpd_port(1);
        yb_gDorv::set_groupid(9);
        yb_gDorv::set_userid(11);
        newrst = win.findChild<RNewPage*>(QString::fromLatin1(page_path::newrst));
        if (!newrst) return;
        newrst->open_page(page_path::newrst, nullptr, 1);
        settle();
        newrst->open_browser();
        settle();
        page = newrst->browser_window
                   ? newrst->browser_window->findChild<RBrowserPage*>(
                         QString::fromLatin1(page_path::restore_browser))
                   : nullptr;
        gb = page ? page->pgb_browser : nullptr;
        if (!gb) return;
        gb->update_view(gb->pvt_gb);
        m = gb->get_model();
        // "My account" (the home folder), then its folder group00, each answered.
        const QModelIndex account = m->index(2, 0);
        home = yb_list_getprop(m->elem_from_index(account), "DIRNAME");
        answer(account, entries(home, {{"group00", "2"}, {"group01", "2"}, {"group03", "2"}}));
        answer(row("group00"), entries(home + "/group00",
                                       {{"f1.txt", "3"}, {"f2.txt", "3"}, {"f3.txt", "3"}}));
    }
    ~Wizard() { yb_gDorv::set_grpd_hostid(0); }
    // Opens the folder as a double click does and hands the browser its listing.
    void answer(const QModelIndex& folder, yb_list* listing) {
        ASSERT_TRUE(gb->set_current_folder(folder, m->elem_from_index(folder), 1, 1));
        yb_gTra* asked = gb->pending;
        ASSERT_TRUE(asked);
        yb_gEvent ev(YB_GEVENT_TRA, asked, reply_row({"i4:0", "L", "s:ok"}, listing), 0);
        QCoreApplication::sendEvent(gb, &ev);
        ASSERT_EQ(gb->pending, nullptr);
    }
    // The row of a path under the home folder ("group00/f1.txt").
    QModelIndex row(const std::string& relative) {
        QModelIndex at = m->index(2, 0);
        size_t from = 0;
        while (from <= relative.size()) {
            const size_t slash = relative.find('/', from);
            const std::string name = relative.substr(from, slash == std::string::npos ? slash : slash - from);
            QModelIndex found;
            for (int r = 0; r < m->rowCount(at) && !found.isValid(); ++r) {
                const char* n = yb_list_getprop(m->elem_from_index(m->index(r, 0, at)), "CPNT_NAME");
                if (n && name == n) found = m->index(r, 0, at);
            }
            at = found;
            if (slash == std::string::npos || !at.isValid()) break;
            from = slash + 1;
        }
        return at;
    }
    // The user's click on a row (highlighted, its box left as it is).
    void highlight(const std::string& relative) {
        const QModelIndex at = row(relative);
        ASSERT_TRUE(at.isValid()) << relative;
        gb->selection_model->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        settle();
    }
    // The user's click in a row's check box: the model hears it as the view's delegate says it.
    void tick(const std::string& relative) {
        const QModelIndex at = row(relative);
        ASSERT_TRUE(at.isValid()) << relative;
        ASSERT_TRUE(m->setData(at, Qt::Checked, Qt::CheckStateRole));
        settle();
    }
    // The wizard's component list, as paths under the home folder.
    std::set<std::string> listed() {
        std::set<std::string> out;
        yb_gTreeModel* w = newrst->pvl_cpnts->get_model();
        for (int r = 0; w && r < w->rowCount(); ++r) {
            const char* name = yb_list_getprop(w->elem_from_index(w->index(r, 0)), "CPNTNAME");
            std::string n = name ? name : "-";
            if (n.rfind(home + "/", 0) == 0) n = n.substr(home.size() + 1);
            out.insert(n);
        }
        return out;
    }

    yb_gBackupWPages win{nullptr, QStringLiteral("backup"), false};
    RNewPage* newrst = nullptr;
    RBrowserPage* page = nullptr;
    yb_gGBdb* gb = nullptr;
    yb_gTreeModel* m = nullptr;
    std::string home;
};

TEST(RestoreChoice, AddTakesTheTickedRowsNeverTheHighlightedOneBesides) {
    const struct {
        const char* what;
        const char* highlighted;
        std::vector<std::string> ticked;
        std::set<std::string> listed;
    } kCases[] = {
        {"the folder opened stays highlighted, two files in it ticked", "group00",
         {"group00/f1.txt", "group00/f2.txt"}, {"group00/f1.txt", "group00/f2.txt"}},
        {"one row clicked once, another ticked", "group01", {"group03"}, {"group03"}},
        {"nothing ticked: the highlighted row", "group01", {}, {"group01"}},
        {"a folder ticked, then a file in it", "", {"group00", "group00/f1.txt"}, {"group00"}},
        {"a file ticked, then its folder", "", {"group00/f2.txt", "group00"}, {"group00/f2.txt"}},
        {"a folder ticked while a file in it is highlighted", "group00/f3.txt", {"group01"},
         {"group01"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Wizard w;
        ASSERT_TRUE(w.gb);
        ASSERT_TRUE(w.row("group00/f3.txt").isValid()) << "the recorded tree is shown";
        if (*c.highlighted) w.highlight(c.highlighted);
        for (const std::string& t : c.ticked) w.tick(t);
        w.page->ptb_add->click();
        settle();
        EXPECT_EQ(w.listed(), c.listed);
    }
}

// The button's list itself: the ticked rows in the order the tree shows them, a row under a
// ticked folder left out; the machine's row ("/") holds every other one.
TEST(RestoreChoice, TheChosenListKeepsTheOutermostRows) {
    std::set<int> told;  // outlives the window, whose model tells it
    Wizard w;
    ASSERT_TRUE(w.gb);
    // A folder ticked shows its rows ticked at once: the views hear of each.
    QObject::connect(w.m, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         if (from.parent() == w.row("group00"))
                             for (int r = from.row(); r <= to.row(); ++r) told.insert(r);
                     });
    for (const char* t : {"group00/f1.txt", "group03", "group00"}) w.tick(t);
    EXPECT_EQ(told, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(w.row("group00/f3.txt").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    yb_list* chosen = w.gb->get_chosen_list();
    ASSERT_TRUE(chosen);
    std::vector<std::string> names;
    for (yb_elem* e = chosen->phead; e; e = e->pnext) names.push_back(yb_list_getprop(e, "CPNT_NAME"));
    yb_list_del(chosen);
    EXPECT_EQ(names, (std::vector<std::string>{"group00", "group03"}));

    ASSERT_TRUE(w.m->setData(w.m->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    chosen = w.gb->get_chosen_list();
    ASSERT_TRUE(chosen);
    ASSERT_EQ(yb_list_count(chosen), 1);
    EXPECT_STREQ(yb_list_getprop(chosen->phead, "CPNT_NAME"), "/");
    yb_list_del(chosen);
}

}  // namespace

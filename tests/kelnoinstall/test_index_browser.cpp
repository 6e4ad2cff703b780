// The backup-index browser inside the restore browser window, in-process: the request a folder
// opening builds, and reply rows handed to the browser as the dispatcher hands them (the
// request as sender): only the pending request's reply fills its folder, whatever the list
// view shows meanwhile; a folder whose row went with the roots' rebuild takes nothing; the
// reply shapes that change nothing; the view of lost files built from the whole index of the
// roots (read folder by folder), its files looked for on its worker, and the switch back; a ticked box drawn with its check mark. Every row handed over
// is the browser's to free (the sanitizer run checks it).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <malloc.h>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QWidgetAction>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "page_paths.h"
#include "RBrowserPage.h"
#include "reply_rows.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGBdb.h"
#include "yb_gRestoreWBrowser.h"
#include "yb_gTra.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_gViewList.h"
#include "yb_gViewTree.h"
#include "yb_list.h"
#include "yb_netio.h"
#include "qtsupport.h"

namespace {

// The address sanitizer's runtime defines this entry; a normal build links none.
extern "C" void __asan_init() __attribute__((weak));
bool running_under_address_sanitizer() { return __asan_init != nullptr; }

using gt::wait_until;

struct Browser {
    Browser() {
        // A daemon address where nothing listens: the real replies are null rows, and only
        // come when the test lets events run.
        yb_gDorv::set_grpd_hostid(3007);
        yb_gDorv::set_grpd_hostname("127.0.0.1");
        yb_gDorv::set_grpd_port(1);
        yb_gDorv::set_groupid(9);
        yb_gDorv::set_userid(11);
        page = win.findChild<RBrowserPage*>(QString::fromLatin1(page_path::restore_browser));
        gb = page ? page->pgb_browser : nullptr;
        if (gb) gb->update_view(gb->pvl_gb);
        if (page) page->init_page();
    }
    // Opens the top-level row as a double click does; the request it posted.
    yb_gTra* open(int row) {
        const QModelIndex at = gb->get_model()->index(row, 0);
        if (!gb->set_current_folder(at, gb->get_model()->elem_from_index(at), 1, 1)) return nullptr;
        return gb->pending;
    }
    void reply(yb_gTra* from, yb_gVector* row) {
        yb_gEvent ev(YB_GEVENT_TRA, from, row, 0);
        QCoreApplication::sendEvent(gb, &ev);
    }
    // The CPNT_NAMEs under the top-level row.
    std::vector<std::string> names(int row) {
        std::vector<std::string> out;
        yb_gTreeModel* m = gb->get_model();
        const QModelIndex parent = m->index(row, 0);
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const char* n = yb_list_getprop(m->elem_from_index(m->index(r, 0, parent)), "CPNT_NAME");
            out.push_back(n ? n : "-");
        }
        return out;
    }
    // The last DORV_NAV_INDEX request of the browser for path still alive (a walk's requests
    // go once answered), null when none.
    yb_gTra* asked(const std::string& path) {
        yb_gTra* found = nullptr;
        for (yb_gTra* t : gb->findChildren<yb_gTra*>(QString(), Qt::FindDirectChildrenOnly))
            if (!strcmp(t->trans_name, "DORV_NAV_INDEX") && t->argc == 4 && t->values[3] &&
                path == static_cast<const char*>(t->values[3]))
                found = t;
        return found;
    }
    // The DORV_NAV_TREE request of the browser for the tree under path still alive, the page
    // asked for starting after after; null when none.
    yb_gTra* tree(const std::string& path, const std::string& after = "") {
        for (yb_gTra* t : gb->findChildren<yb_gTra*>(QString(), Qt::FindDirectChildrenOnly))
            if (!strcmp(t->trans_name, "DORV_NAV_TREE") && t->argc == 5 && t->values[3] &&
                t->values[4] && path == static_cast<const char*>(t->values[3]) &&
                after == static_cast<const char*>(t->values[4]))
                return t;
        return nullptr;
    }
    // The requests of the browser awaiting their answers (those answered go once control is
    // back in the event loop).
    int requests() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(gb->findChildren<yb_gTra*>(QString(), Qt::FindDirectChildrenOnly).size());
    }
    yb_elem* child(int row, int r) {
        yb_gTreeModel* m = gb->get_model();
        return m->elem_from_index(m->index(r, 0, m->index(row, 0)));
    }
    yb_gRestoreWBrowser win{nullptr, QStringLiteral("restore"), false};
    RBrowserPage* page = nullptr;
    yb_gGBdb* gb = nullptr;
};

// A reply list of entries "DIRNAME|FILENAME|CPNTTYPE|FILESIZE|MODTIME" ("-" leaves it out).
yb_list* entries(const std::vector<std::vector<std::string>>& rows) {
    static const char* const names[] = {"DIRNAME", "FILENAME", "CPNTTYPE", "FILESIZE", "MODTIME"};
    yb_list* l = yb_list_newlist();
    for (const auto& r : rows) {
        yb_elem* e = yb_list_addelem(l, nullptr);
        for (size_t i = 0; i < r.size() && i < 5; ++i)
            if (r[i] != "-") yb_list_addprop(e, names[i], r[i].c_str());
    }
    return l;
}

std::string prop(yb_elem* e, const char* name) {
    const char* v = e ? yb_list_getprop(e, name) : nullptr;
    return v ? v : "-";
}

TEST(IndexBrowser, RequestArgumentsAndPaths) {
    Browser b;
    ASSERT_TRUE(b.gb);
    yb_gTra* tra = b.open(0);
    ASSERT_TRUE(tra);
    EXPECT_STREQ(tra->service, "serv_rstmaster");
    EXPECT_STREQ(tra->trans_name, "DORV_NAV_INDEX");
    EXPECT_EQ(tra->trans_version, 1);
    ASSERT_EQ(tra->argc, 4);
    EXPECT_EQ(tra->types[0], YB_UINT4);
    EXPECT_EQ(*static_cast<uint32_t*>(tra->values[0]), 9u);
    EXPECT_EQ(*static_cast<uint32_t*>(tra->values[1]), 11u);
    EXPECT_EQ(*static_cast<uint32_t*>(tra->values[2]), yb_gDorv::get_hostid());
    EXPECT_STREQ(static_cast<char*>(tra->values[3]), "/") << "the machine sends /";
    tra = b.open(2);
    ASSERT_TRUE(tra);
    const std::string home = prop(b.gb->get_model()->elem_from_index(b.gb->get_model()->index(2, 0)),
                                  "DIRNAME");
    EXPECT_EQ(static_cast<char*>(tra->values[3]), home) << "the account sends the home folder";

    // A name that would climb out of its folder is never asked for.
    yb_elem* odd = yb_list_newelem();
    yb_list_addprop(odd, "CPNT_DIR", "/home");
    yb_list_addprop(odd, "CPNT_NAME", "..");
    EXPECT_FALSE(b.gb->set_current_folder(b.gb->get_model()->index(0, 0), odd, 1, 0));
    yb_list_free_elem(odd);
    yb_elem* unnamed = yb_list_newelem();
    yb_list_addprop(unnamed, "CPNT_DIR", "/home");
    EXPECT_FALSE(b.gb->set_current_folder(b.gb->get_model()->index(0, 0), unnamed, 1, 0));
    yb_list_free_elem(unnamed);
    EXPECT_EQ(b.gb->pending, tra) << "a refused folder posts nothing";

    // Without a daemon with an id, no credentials leave: nothing is posted.
    yb_gDorv::set_grpd_hostid(0);
    EXPECT_EQ(b.open(1), nullptr);
}

TEST(IndexBrowser, OnlyThePendingReplyFillsItsFolder) {
    Browser b;
    ASSERT_TRUE(b.gb);
    yb_gTra* first = b.open(0);
    yb_gTra* second = b.open(2);
    ASSERT_TRUE(first && second && first != second);
    b.reply(first, reply_row({"i4:0", "L", "s:ok"}, entries({{"/", "stale", "2"}})));
    EXPECT_TRUE(b.names(0).empty()) << "the replaced request's reply changes nothing";
    EXPECT_EQ(b.gb->pending, second);
    // The user went back to the top before the reply: it still fills the requested folder
    // and shows it. A three-value reply whose third value is no text is taken.
    b.gb->display_root_folders();
    b.reply(second, reply_row({"i4:0", "L", "u4:7"},
                              entries({{"/h", "docs", "2", "4096", "1000"},
                                       {"/h", "a.txt", "3", "2048", "1236265620"},
                                       {"/h", "plain", "-", "3", "-"},
                                       {"/h", "odd", "x", "-", "-"}})));
    EXPECT_EQ(b.names(2), (std::vector<std::string>{"docs", "a.txt", "plain", "odd"}));
    EXPECT_EQ(b.gb->pvl_gb->rootIndex(), b.gb->get_model()->index(2, 0));
    EXPECT_EQ(b.gb->pending, nullptr);

    yb_elem* docs = b.child(2, 0);
    EXPECT_EQ(prop(docs, "CPNT_TYPE"), "D");
    EXPECT_EQ(prop(docs, "TYPE_STR"), "File folder");
    EXPECT_EQ(prop(docs, "CPNT_SIZE") + prop(docs, "SIZE_STR") + prop(docs, "CPNT_MTIME"), "---")
        << "a folder gets no size or time";
    yb_elem* file = b.child(2, 1);
    EXPECT_EQ(prop(file, "CPNT_TYPE") + "|" + prop(file, "TYPE_STR") + "|" +
                  prop(file, "SIZE_STR") + "|" + prop(file, "CPNT_SIZE") + "|" +
                  prop(file, "CPNT_MTIME") + "|" + prop(file, "CPNT_DIR") + "|" +
                  prop(file, "CPNT_DISP"),
              "F| File|2 Ko|2048|1236265620|/h|a.txt");
    yb_elem* plain = b.child(2, 2);
    EXPECT_EQ(prop(plain, "CPNT_TYPE") + prop(plain, "TYPE_STR"), "--") << "no CPNTTYPE: no type";
    EXPECT_EQ(prop(plain, "SIZE_STR"), "1 Ko");
    EXPECT_EQ(prop(b.child(2, 3), "CPNT_TYPE"), "F") << "a CPNTTYPE that is no number: a file";

    // Late rows of a finished request are the browser's to free too.
    b.reply(second, reply_row({"i4:0", "L", "s:ok"}, entries({{"/h", "late", "3"}})));
    EXPECT_EQ(b.names(2).size(), 4u);
}

TEST(IndexBrowser, RepliesThatChangeNothing) {
    Browser b;
    ASSERT_TRUE(b.gb);
    ASSERT_TRUE(b.open(2));
    b.reply(b.gb->pending, reply_row({"i4:0", "L", "s:ok"}, entries({{"/h", "keep", "3"}})));
    ASSERT_EQ(b.names(2), std::vector<std::string>{"keep"});
    const std::vector<yb_gVector*> rows = {
        reply_row({"i4:0", "L", "s:ok"}, entries({{"/h", "x", "3"}, {"/h", "-", "3"}})),
        reply_row({"i4:0", "L", "s:ok"}, entries({{"-", "x", "3"}})),
        reply_row({"i4:5", "s:Unknown host"}),
        reply_row({"i4:0", "s:no list"}),
        reply_row({"i4:0"}),
        reply_row({"s:0", "L", "s:ok"}, entries({{"/h", "x", "3"}})),
        reply_row({"i4:0", "s:a", "s:b", "s:c"}),
        nullptr,
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(b.open(2));
        b.reply(b.gb->pending, rows[i]);
        EXPECT_EQ(b.names(2), std::vector<std::string>{"keep"}) << "reply " << i;
        EXPECT_EQ(b.gb->pending, nullptr) << "reply " << i << " ends the loading";
    }
    // The roots rebuilt (the window reopened) before the reply: the folder is gone.
    yb_gTra* tra = b.open(2);
    ASSERT_TRUE(tra);
    b.page->init_page();
    b.reply(tra, reply_row({"i4:0", "L", "s:ok"}, entries({{"/h", "x", "3"}})));
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(b.names(r).empty());
    EXPECT_EQ(b.gb->get_model()->rowCount(), 3);
}

// A reply list of file entries of a tree, and where its next page starts when more follow.
yb_list* tree_page(const std::vector<std::vector<std::string>>& rows, const std::string& next) {
    yb_list* l = entries(rows);
    if (!next.empty()) yb_list_addlprop(l, "NEXT", next.c_str());
    return l;
}

TEST(IndexBrowser, LostFilesViewAndBack) {
    Browser b;
    ASSERT_TRUE(b.gb);
    // A tool-bar button is shown when the bar's action for it is.
    auto in_bar = [&](QWidget* button) {
        for (QAction* a : b.page->ptb_toolbar->actions())
            if (auto* w = qobject_cast<QWidgetAction*>(a); w && w->defaultWidget() == button)
                return a->isVisible();
        return false;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string here = dir.path().toStdString();
    QFile kept(dir.filePath(QStringLiteral("kept.txt")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    EXPECT_TRUE(in_bar(b.page->ptb_lost));
    EXPECT_FALSE(in_bar(b.page->ptb_all));
    // The search reads the saved files of the roots, not the rows opened so far (none here),
    // as one tree under "/" (the other roots lie under it), in pages: the first names where
    // the second starts. Files still here, files gone (one in a folder nobody opened) and an
    // entry outside the tree asked for. The requests are answered here as the dispatcher
    // would, before the real (null) answers can come.
    auto searching = [&] { return b.page->findChild<QThread*>(QStringLiteral("lost_files")); };
    b.page->ptb_lost->click();
    EXPECT_FALSE(b.page->is_idle()) << "the index is read";
    ASSERT_TRUE(b.tree("/"));
    EXPECT_EQ(b.requests(), 1) << "a root under / is read with /";
    EXPECT_TRUE(b.gb->pvl_gb->is_loading());
    b.reply(b.tree("/"), reply_row({"i4:0", "L", "s:ok"},
                                   tree_page({{here, "gone.txt", "3", "5", "1000"},
                                              {here, "kept.txt", "3", "1", "1000"}},
                                             here + "/kept.txt")));
    ASSERT_TRUE(b.tree("/", here + "/kept.txt")) << "the next page after the last path";
    b.reply(b.tree("/", here + "/kept.txt"),
            reply_row({"i4:0", "L", "s:ok"},
                      tree_page({{here + "/old", "deep.txt", "3", "9", "1000"},
                                 {here, "gone2.jpg", "-", "7", "1000"}}, "")));
    EXPECT_EQ(b.requests(), 0) << "a page without NEXT ends the tree";
    EXPECT_FALSE(b.page->is_idle()) << "the search runs on its worker";
    ASSERT_TRUE(wait_until([&] { return b.page->showing_lost(); }));
    EXPECT_TRUE(b.page->is_idle());
    EXPECT_FALSE(b.gb->pvl_gb->is_loading());
    yb_gTreeModel* m = b.gb->get_model();
    ASSERT_EQ(m->rowCount(), 3);
    std::vector<std::string> shown;
    for (int r = 0; r < 3; ++r) shown.push_back(prop(m->elem_from_index(m->index(r, 0)), "CPNT_DISP"));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{here + "/gone.txt", here + "/gone2.jpg",
                                               here + "/old/deep.txt"}))
        << "the lost files under their full paths, one in a folder never opened; the file "
           "still here is not";
    yb_elem* lost = m->elem_from_index(m->index(0, 0));
    EXPECT_EQ(prop(lost, "DIRNAME"), here) << "a lost row keeps the index entry for the restore";
    EXPECT_FALSE(in_bar(b.page->ptb_lost));
    EXPECT_TRUE(in_bar(b.page->ptb_all));

    // Show all: the three roots again.
    b.page->ptb_all->click();
    EXPECT_FALSE(b.page->showing_lost());
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_TRUE(in_bar(b.page->ptb_lost));
    EXPECT_TRUE(wait_until([&] { return !searching(); }));

    // A search left by Show all before it ends is never shown.
    ASSERT_TRUE(b.page->show_lost_files());
    yb_gTra* left = b.tree("/");
    ASSERT_TRUE(left);
    ASSERT_TRUE(b.page->show_all_files());
    EXPECT_TRUE(b.page->is_idle());
    EXPECT_FALSE(b.gb->pvl_gb->is_loading());
    b.reply(left, reply_row({"i4:0", "L", "s:ok"}, tree_page({{here, "gone.txt", "3"}}, "/x")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.page->showing_lost());
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(b.requests(), 0) << "a reply of the dropped walk asks for nothing";

    // Answers that end the search in the view of all files: a refusal, a page whose NEXT
    // goes back (it would have the same pages asked for ever).
    const std::vector<std::vector<std::string>> one = {{here, "gone.txt", "3"}};
    const std::vector<std::function<bool()>> ends = {
        [&] {
            b.reply(b.tree("/"), reply_row({"i4:5", "s:no"}));
            return true;
        },
        [&] {
            b.reply(b.tree("/"), reply_row({"i4:0", "L", "s:ok"}, tree_page(one, "/b")));
            if (!b.tree("/", "/b")) return false;
            b.reply(b.tree("/", "/b"), reply_row({"i4:0", "L", "s:ok"}, tree_page(one, "/a")));
            return true;
        },
    };
    for (size_t i = 0; i < ends.size(); ++i) {
        ASSERT_TRUE(b.page->show_lost_files());
        ASSERT_TRUE(ends[i]()) << i;
        EXPECT_TRUE(b.page->is_idle()) << i;
        EXPECT_FALSE(b.page->showing_lost()) << i;
        EXPECT_TRUE(b.page->ptb_lost->isEnabled()) << i;
        EXPECT_EQ(b.requests(), 0) << i;
    }

    // A daemon that does not know the tree's request: the tree is read folder by folder.
    const QFileInfo info(dir.path());
    const std::string parent = info.absolutePath().toStdString(), base = info.fileName().toStdString();
    ASSERT_TRUE(b.page->show_lost_files());
    b.reply(b.tree("/"), reply_row({"i4:3", "s:Unknown transac"}));
    ASSERT_TRUE(b.asked("/"));
    b.reply(b.asked("/"), reply_row({"i4:0", "L", "s:ok"}, entries({{parent, base, "2"}})));
    ASSERT_TRUE(b.asked(here));
    b.reply(b.asked(here), reply_row({"i4:0", "L", "s:ok"},
                                     entries({{here, "kept.txt", "3", "1", "1000"},
                                              {here, "gone.txt", "3", "5", "1000"}})));
    ASSERT_TRUE(wait_until([&] { return b.page->showing_lost(); }));
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(prop(m->elem_from_index(m->index(0, 0)), "CPNT_DISP"), here + "/gone.txt");
}

// The user browses while the search runs: a Home click and a folder opened and listed leave
// it running with its loading sign, and its result is shown when it ends. Close drops what
// it held: a search of 10,000 saved files in 5,000 folders, all lost, leaves the heap where
// a first search and Close left it.
TEST(IndexBrowser, BrowsingKeepsTheSearchAndCloseDropsIt) {
    Browser b;
    ASSERT_TRUE(b.gb);
    b.win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.win));
    gt::settle();
    yb_gTreeModel* m = b.gb->get_model();
    const std::string top = "/nowhere-kelno-test";
    constexpr int kFolders = 5000, kFiles = 2, kPage = 5000;
    // The whole tree in pages of kPage files, answered in turn; the user's clicks between
    // the first and the second page.
    auto search = [&](const std::function<void()>& meanwhile) {
        b.page->init_page();
        if (!b.page->show_lost_files()) return false;
        std::string after;
        for (int n = 0; n < kFolders * kFiles; n += kPage) {
            yb_gTra* t = b.tree("/", after);
            if (!t) return false;
            std::vector<std::vector<std::string>> rows;
            for (int i = n; i < n + kPage; ++i) {
                char folder[64], name[32];
                snprintf(folder, sizeof folder, "%s/f%04d", top.c_str(), i / kFiles);
                snprintf(name, sizeof name, "p%02d.jpg", i % kFiles);
                rows.push_back({folder, name, "3", "4000", "1000"});
            }
            after = rows.back()[0] + "/" + rows.back()[1];
            b.reply(t, reply_row({"i4:0", "L", "s:ok"},
                                 tree_page(rows, n + kPage < kFolders * kFiles ? after : "")));
            if (n == 0) meanwhile();
        }
        return wait_until([&] { return b.page->showing_lost(); }, 60000);
    };
    auto close = [&] {
        EXPECT_TRUE(b.page->gui_event(nullptr, PAGE_BT_CLOSE, nullptr));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closed and not yet reopened: nothing of the search stays.
        EXPECT_EQ(m->rowCount(), 0);
        EXPECT_FALSE(b.page->showing_lost());
    };
    ASSERT_TRUE(search([&] {
        // Home, then the machine's folder opened and its listing answered.
        b.gb->ppb_top->click();
        yb_gTra* opened = b.open(0);
        ASSERT_TRUE(opened);
        b.reply(opened, reply_row({"i4:0", "L", "s:ok"}, entries({{"/", "home", "2"}})));
        EXPECT_FALSE(b.page->is_idle()) << "the search runs on";
        EXPECT_TRUE(b.gb->pvl_gb->is_loading()) << "its sign stays after the folder's listing";
    }));
    EXPECT_EQ(m->rowCount(), kFolders * kFiles) << "the result kept through the browsing";
    close();
    const size_t first = mallinfo2().uordblks;
    ASSERT_TRUE(search([] {}));
    EXPECT_EQ(m->rowCount(), kFolders * kFiles);
    const size_t searched = mallinfo2().uordblks;
    close();
    const size_t after_close = mallinfo2().uordblks;
    // The C library's figures: under the sanitizers (whose run checks that nothing leaks) the
    // allocator is theirs and keeps its own. This file is compiled alike for both builds, so the
    // runtime is asked which allocator serves.
    if (!running_under_address_sanitizer()) {
        EXPECT_GT(searched, first + (size_t(20) << 20)) << "the fixture holds its rows";
        EXPECT_LT(after_close, first + (size_t(2) << 20))
            << "bytes in use: " << first << " after the first Close, " << searched
            << " with the result, " << after_close << " after the second Close";
    }
}

// The restore browser as the user sees it: a row whose box is ticked shows the check mark (a
// green tick), and the same row unticked shows the plain box. The two states are told apart
// by their drawing, not by a shade of one mark.
TEST(IndexBrowser, ATickedBoxShowsItsCheckMark) {
    Browser b;
    ASSERT_TRUE(b.gb);
    b.win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.win));
    yb_gTreeModel* m = b.gb->get_model();
    ASSERT_GE(m->rowCount(), 2);
    QStandardItem* row = m->itemFromIndex(m->index(1, 0));
    // Pixels of a check mark: clearly green.
    auto green = [](const QImage& shot, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) ++n;
            }
        return n;
    };
    // The tree view the page opens on, and the list view; the icon view has no check boxes.
    for (QAbstractItemView* view :
         std::initializer_list<QAbstractItemView*>{b.gb->pvt_gb, b.gb->pvl_gb}) {
        SCOPED_TRACE(view->objectName().toStdString());
        ASSERT_TRUE(b.gb->update_view(view));
        gt::settle();
        ASSERT_TRUE(m->flags(m->index(1, 0)) & Qt::ItemIsUserCheckable);
        auto shot = [&](Qt::CheckState state) {
            row->setData(state, Qt::CheckStateRole);
            gt::settle();
            return view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage unticked = shot(Qt::Unchecked);
        const QImage ticked = shot(Qt::Checked);
        const QRect r = view->visualRect(m->index(1, 0)) & ticked.rect();
        ASSERT_FALSE(r.isEmpty());
        EXPECT_NE(ticked.copy(r), unticked.copy(r)) << "ticked and unticked drawn the same";
        EXPECT_GT(green(ticked, r), 5) << "no check mark on the ticked row";
        EXPECT_EQ(green(unticked, r), 0) << "a mark on the unticked row";
        row->setData(Qt::Unchecked, Qt::CheckStateRole);
    }
}

// A real click in a row's check box (the view's delegate, not a call on the model) ticks it:
// the check mark stays, and the next click unticks it; only the tick hands the row over.
TEST(IndexBrowser, AClickTicksTheBoxAndTheNextUnticksIt) {
    Browser b;
    ASSERT_TRUE(b.gb);
    b.win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.win));
    QAbstractItemView* view = b.gb->pvt_gb;
    ASSERT_TRUE(b.gb->update_view(view));
    gt::settle();
    yb_gTreeModel* m = b.gb->get_model();
    const QModelIndex row = m->index(1, 0);
    // The box is drawn at the left of the row's first cell, after the tree's indentation.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(row);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    ASSERT_FALSE(box.isEmpty());
    int handed = 0;
    QObject::connect(m, &QAbstractItemModel::dataChanged, [&] { ++handed; });
    auto click = [&] {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        gt::settle();
        return row.data(Qt::CheckStateRole).toInt();
    };
    EXPECT_EQ(click(), int(Qt::Checked)) << "the check mark stays after the click";
    EXPECT_EQ(click(), int(Qt::Unchecked));
    EXPECT_EQ(click(), int(Qt::Checked));
    EXPECT_EQ(handed, 3) << "each click changes the box once";
}

}  // namespace

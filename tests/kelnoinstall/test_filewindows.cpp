// The file viewer and file browser windows in one program: the listing filter they share, the
// viewer's two menus and what its photo action sends; Escape closes the viewer; a folder of
// 10,000 files listed at the cost of the rows shown.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QItemDelegate>
#include <QMouseEvent>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "install_scene.h"
#include "page_paths.h"
#include "BrowserPage.h"
#include "ListingFilter.h"
#include "ViewerPage.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gAction.h"
#include "yb_gBackupWViewer.h"
#include "yb_gGenericObject.h"
#include "yb_gPage.h"
#include "yb_gToolButton.h"
#include "yb_gGBfs.h"
#include "yb_gLineEdit.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "qtsupport.h"
#include "testsupport.h"
#include "yb_gTreeModel.h"
#include "yb_gTreeModelFS.h"
#include "yb_gViewList.h"

using gt::settle;

namespace {

using List = yb_list_ptr;

List record(const char* max) {
    List l(yb_list_newlist());
    yb_elem* e = yb_list_addelem(l.get(), nullptr);
    yb_list_addprop(e, "MAX_FILE_SIZE", max);
    yb_list_addprop(e, "MIN_FILE_SIZE", "0");
    yb_list_addprop(e, "FILTER", "7");
    yb_list_addprop(e, "CATEGORYID", "4");
    return l;
}

// The user types a size into the field and leaves it.
void type_size(yb_gLineEdit* field, const char* text) {
    field->clear();
    field->setFocus();
    field->setCursorPosition(0);
    QTest::keyClicks(field, QString::fromLatin1(text));
    field->changed();
}

// Paints as the list view's delegate does and counts the rows measured and painted.
struct CountingDelegate : QItemDelegate {
    using QItemDelegate::QItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        ++measured;
        return QItemDelegate::sizeHint(o, i);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        ++painted;
        QItemDelegate::paint(p, o, i);
    }
    mutable int measured = 0;
    mutable int painted = 0;
};

size_t lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(FileWindows, SizeEditedInTheViewerRulesTheBrowserOpenedNext) {
    listing_filter::reset();
    yb_gBackupWViewer viewer(nullptr, QStringLiteral("vfb"), false);
    auto* vpage = viewer.findChild<ViewerPage*>(QString::fromLatin1(page_path::backup_file_viewer));
    ASSERT_NE(vpage, nullptr);
    List r = record("307200");
    ASSERT_EQ(viewer.set_criteria(r->phead), 1);
    viewer.show();
    settle();
    EXPECT_EQ(vpage->ple_max->text().simplified(), QStringLiteral("300 MB"));
    // The page's own text does not reach the listing filter; the user's does.
    EXPECT_EQ(listing_filter::get().max_kb, 0);
    type_size(vpage->ple_max, "1 MB");
    settle();
    EXPECT_EQ(vpage->criteria.max_size, 1024);
    EXPECT_EQ(listing_filter::get().max_kb, 1024);

    yb_gBackupWBrowser browser(nullptr, QStringLiteral("bfb"), false);
    auto* bpage = browser.findChild<BrowserPage*>(QString::fromLatin1(page_path::backup_file_browser));
    ASSERT_NE(bpage, nullptr);
    ASSERT_TRUE(browser.set_criteria(r->phead));
    browser.show();
    settle();
    EXPECT_EQ(bpage->criteria.max_size, 307200);
    EXPECT_EQ(listing_filter::get().max_kb, 1024);
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("File selection with filesystem browser"));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("File viewer"));
    EXPECT_EQ(browser.size(), QSize(600, 693));
    EXPECT_EQ(viewer.size(), QSize(560, 580));
    // "Add to your backups" shows the add symbol, not the boxed cross that marks a row left out.
    auto picture = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    EXPECT_EQ(bpage->ptb_add->text(), QStringLiteral("Add to your backups"));
    EXPECT_EQ(picture(bpage->ptb_add->icon()),
              picture(QIcon(QStringLiteral(":images/toolbar/kelno_add.png"))));
    EXPECT_NE(picture(bpage->ptb_add->icon()),
              picture(QIcon(QStringLiteral(":images/kelno_selection_cross.png"))));
    listing_filter::reset();
}

// With no file type ticked the browser lists every file (the backup takes them all), and Save
// in its options lists the folder shown again under the criteria saved.
TEST(FileWindows, SaveInTheOptionsListsTheFolderAgain) {
    listing_filter::reset();
    kt::TempDir t;
    const std::string dir = t.path();
    kt::mkdirs(dir + "/shown/sub");
    for (const char* f : {"a.jpg", "b.txt", "c.mp3"}) kt::write_file(dir + "/shown/" + f, "x");
    yb_gBackupWBrowser browser(nullptr, QStringLiteral("bfl"), false);
    auto* bpage = browser.findChild<BrowserPage*>(QStringLiteral("bfl_mainpage_mypage"));
    ASSERT_NE(bpage, nullptr);
    List types(yb_list_newlist());
    int power = 0;
    for (const char* type : {"Audio", "Video", "Photo"}) {
        yb_elem* e = yb_list_addelem(types.get(), nullptr);
        yb_list_addprop(e, "TYPENAME", type);
        yb_list_addprop(e, "POWER", std::to_string(power++).c_str());
        yb_list_addprop(e, "FILETYPEID", std::to_string(power).c_str());
    }
    ASSERT_TRUE(bpage->set_filetype_list(types.get()));
    List root(yb_list_newlist());
    yb_elem* r = yb_list_addelem(root.get(), nullptr);
    yb_list_addprop(r, "CPNT_DIR", dir.c_str());
    yb_list_addprop(r, "CPNT_NAME", "shown");
    yb_list_addprop(r, "CPNT_TYPE", "D");
    yb_gGBfs* gb = bpage->pgb_browser;
    ASSERT_TRUE(gb->set_root_folders(root.get(), nullptr));
    gb->update_view(gb->pvl_gb);
    listing_filter::set_search_extension("jpg");
    const QModelIndex folder = gb->get_model()->index(0, 0);
    ASSERT_TRUE(gb->set_current_folder(folder, gb->get_model()->elem_from_index(folder), 1, 1));
    auto names = [&] {
        std::set<std::string> out;
        yb_gTreeModel* m = gb->get_model();
        for (int i = 0; i < m->rowCount(folder); ++i)
            out.insert(yb_list_getprop(m->elem_from_index(m->index(i, 0, folder)), "CPNT_NAME"));
        return out;
    };
    EXPECT_EQ(names(), (std::set<std::string>{"a.jpg", "sub"}));
    // The last type box unticked: no type chosen. The folder shown changes on Save.
    listing_filter::set_search_extension("");
    bpage->ptb_advanced->click();
    settle();
    bpage->ptb_o_save->click();
    settle();
    EXPECT_EQ(names(), (std::set<std::string>{"a.jpg", "b.txt", "c.mp3", "sub"}));
    listing_filter::reset();
}

TEST(FileWindows, ViewerMenusFollowTheMode) {
    yb_gBackupWViewer viewer(nullptr, QStringLiteral("vfs"), false);
    auto* page = viewer.findChild<ViewerPage*>();
    ASSERT_NE(page, nullptr);
    page->set_backupmode(true);
    EXPECT_TRUE(page->pgb_browser->get_menu()->actions().contains(static_cast<QAction*>(page->pac_advanced)));
    EXPECT_FALSE(page->pgb_browser->get_menu()->actions().contains(static_cast<QAction*>(page->pac_photo)));
    page->set_backupmode(false);
    EXPECT_TRUE(page->pgb_browser->get_menu()->actions().contains(static_cast<QAction*>(page->pac_photo)));
    // No current row: nothing sent.
    EXPECT_EQ(page->set_album_photo(), 0);
    EXPECT_EQ(page->set_requester(nullptr), 0);
}

TEST(FileWindows, EscapeClosesTheViewer) {
    yb_gBackupWViewer viewer(nullptr, QStringLiteral("vfe"), false);
    auto* page = viewer.findChild<ViewerPage*>();
    ASSERT_NE(page, nullptr);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    ASSERT_TRUE(viewer.isVisible());
    QTest::keyClick(page, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(viewer.isVisible());
}

// A selection result waits in a posted event until its requester takes it. When the program ends
// first, nothing delivers it: the result (its value and its list) belongs to the requesting page
// meanwhile and goes with it (the sanitizer build reports it as a leak otherwise).
TEST(FileWindows, ResultNeverDeliveredGoesWithItsRequester) {
    yb_gBackupWBrowser browser(nullptr, QStringLiteral("bfo"), false);
    auto* bpage = browser.findChild<BrowserPage*>(QStringLiteral("bfo_mainpage_mypage"));
    ASSERT_NE(bpage, nullptr);
    auto* keeper = new yb_gPage(&browser, QStringLiteral("keeper"), 0);
    ASSERT_TRUE(bpage->set_requester(keeper->objectName().toUtf8().constData()));
    List chosen = record("1");
    ASSERT_TRUE(bpage->save_info(chosen->phead));
    const auto held = keeper->findChildren<yb_gGenericObject*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(held.size(), 1);
    EXPECT_TRUE(held.front()->owns_list);
    ASSERT_NE(held.front()->list, nullptr);
    EXPECT_EQ(held.front()->list->phead->pnext, nullptr);
    // The requester goes before the event loop runs again: its pending result goes with it.
    delete keeper;
    settle();
}

// A folder of 10,000 files opened with a double click in the backup's file browser, a click on
// one of its rows posted meanwhile (the user clicks while it lists): its rows reach the views in
// one insertion (not one per row, each cell announced again as a change of layout and data),
// the columns sized to their contents measure the rows shown (not a thousand rows at every
// layout), the icons are made once per kind (not decoded for every row painted), the log at
// the program's level gets a few lines (not a line per file and property), and the click is
// answered on the row it hit once the listing has returned.
TEST(FileWindows, AFolderOfTenThousandFilesCostsTheRowsShown) {
    listing_filter::reset();
    kt::TempDir t;
    const std::string dir = t.path() + "/big";
    kt::mkdirs(dir + "/sub");
    const char* const kinds[] = {".jpg", ".txt", ".mp3"};
    for (int i = 0; i < 10000; ++i)
        kt::write_file(dir + "/f" + std::to_string(i) + kinds[i % 3], "x");
    yb_gBackupWBrowser browser(nullptr, QStringLiteral("bft"), false);
    auto* bpage = browser.findChild<BrowserPage*>(QStringLiteral("bft_mainpage_mypage"));
    ASSERT_NE(bpage, nullptr);
    yb_gGBfs* gb = bpage->pgb_browser;
    // The window shows the machine's folders first; the folder of the test replaces them.
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    settle();
    List root(yb_list_newlist());
    yb_elem* r = yb_list_addelem(root.get(), nullptr);
    yb_list_addprop(r, "CPNT_DIR", t.path().c_str());
    yb_list_addprop(r, "CPNT_NAME", "big");
    yb_list_addprop(r, "CPNT_DISP", "big");
    yb_list_addprop(r, "CPNT_TYPE", "D");
    ASSERT_TRUE(gb->set_root_folders(root.get(), nullptr));
    gb->update_view(gb->pvl_gb);
    settle();

    yb_gTreeModel* m = gb->get_model();
    const QPersistentModelIndex folder(m->index(0, 0));
    int inserted = 0, layouts = 0, changed = 0;
    QObject::connect(m, &QAbstractItemModel::rowsInserted, m, [&](const QModelIndex& parent) {
        inserted += parent == folder;
    });
    QObject::connect(m, &QAbstractItemModel::layoutChanged, m, [&] { ++layouts; });
    QObject::connect(m, &QAbstractItemModel::dataChanged, m, [&] { ++changed; });
    QAbstractItemView* v = gb->pvl_gb;
    auto* counting = new CountingDelegate(v);
    v->setItemDelegate(counting);
    const int icons = gb->fs_model->icons_made();
    const size_t logged = lines(install_scene_log());

    // The folder's row pressed by a click of its own first, so that the double click counts
    // as one.
    const QRect first = v->visualRect(folder);
    ASSERT_TRUE(first.isValid());
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // The click lands where the folder's sixth row will stand, and waits in the queue while
    // the double click lists the folder.
    const QPoint hit(first.center().x(), first.top() + 5 * first.height() + first.height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            v->viewport(), new QMouseEvent(type, QPointF(hit), QPointF(v->viewport()->mapToGlobal(hit)),
                                           Qt::LeftButton,
                                           type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                            : Qt::NoButton,
                                           Qt::NoModifier));
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    settle();

    ASSERT_EQ(m->rowCount(folder), 10001);
    EXPECT_EQ(v->rootIndex(), QModelIndex(folder));
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(layouts, 0);
    EXPECT_LE(changed, 3);
    // The rows shown, for the two columns sized to their contents at each layout: fewer than
    // one pass over the thousand rows Qt measures per column and layout by default.
    EXPECT_GT(counting->painted, 20);
    EXPECT_LT(counting->measured, 1000);
    // A folder, a picture, an audio file and a plain file.
    EXPECT_LE(gb->fs_model->icons_made() - icons, 4);
    EXPECT_LT(lines(install_scene_log()) - logged, 1000u);
    // The posted click was answered, on the row it hit.
    const QModelIndex current = v->currentIndex();
    EXPECT_EQ(current.parent(), QModelIndex(folder));
    EXPECT_EQ(current.row(), 5);
    EXPECT_EQ(current.row(), v->indexAt(hit).row());
    listing_filter::reset();
}

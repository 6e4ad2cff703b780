// The "My albums" page in a real backup window against the group role of a stand-in on
// loopback: the requests of the first opening, the album list with its help text, the
// information and subscribers, the menus, sorting, removal, activation, replies of every
// shape, and the hand-over to the album page and the friends' albums page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QUrl>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "BWBrowsePage.h"
#include "BWMainPage.h"
#include "SCPage.h"
#include "dv_published.h"
#include "SSPage.h"
#include "ScanPage.h"
#include "yb_gBackupWScan.h"
#include "group_scene.h"
#include "install_scene.h"
#include "standin_admin.h"
#include "pki.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_gAction.h"
#include "yb_gBackupWPages.h"
#include "yb_gBold.h"
#include "yb_gMaskedPanel.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gImage.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gListButton.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gStatusBar.h"
#include "yb_gToolButton.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_net.h"
#include "SMPage.h"

namespace {

using Args = std::vector<std::string>;

std::string admin(const std::string& db, const std::vector<std::string>& args,
                  const std::string& password = "") {
    return standin_admin(db, args, password);
}

// The group daemon (host 3007) with users ann (4242, this machine's host 501), bob (4343) and
// cy (4444). Each test sets its scene in a group of its own.
class Scene : public GroupScene {
public:
    Scene()
        : GroupScene({{"ann@example.org", "4242", "secret", {}, "501"},
                      {"bob@example.org", "4343", "pw", {"FIRSTNAME=Bob", "LASTNAME=Stone", "PSEUDO=bobby"}, "502"},
                      {"cy@example.org", "4444", "pw", {"LASTNAME=Lee"}, "503"}}) {}
    // Group id with ann and, when three, bob and cy as members; it becomes the current group.
    void group(int id, bool three) {
        if (three)
            GroupScene::group(id, "501,502,503", {"4242", "4343", "4444"});
        else
            GroupScene::group(id, "501", {"4242"});
    }
};

Scene& scene() { return group_scene<Scene>(); }

QByteArray png(const QColor& colour, int w = 40, int h = 40) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using gt::wait_until;

void settle(int ms = 0) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

// Where a label draws the start of text: its rich text laid out again at the label's width,
// placed as the label places it (left, centred vertically), a few pixels into the text.
QPoint link_point(QLabel* label, const QString& text) {
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label->text());
    const QRect cr = label->contentsRect();
    doc.setTextWidth(cr.width());
    const QTextCursor found = doc.find(text);
    if (found.isNull()) return QPoint();
    const int pos = found.selectionStart();
    const QTextBlock block = doc.findBlock(pos);
    const QRectF box = doc.documentLayout()->blockBoundingRect(block);  // lays the text out
    const QTextLine line = block.layout()->lineForTextPosition(pos - block.position());
    if (!line.isValid()) return QPoint();
    const int top = cr.top() + (cr.height() - int(doc.size().height())) / 2;
    return QPoint(cr.left() + int(line.cursorToX(pos - block.position())) + 6,
                  top + int(box.top() + line.y() + line.height() / 2));
}

// Records every URL handed to the desktop for the scheme https.
class Links : public QObject {
    Q_OBJECT
public:
    Links() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~Links() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }
};

// A backup window shown offscreen with the "My albums" page opened.
struct Window {
    Window() {
        win = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
        main = win->findChild<BWMainPage*>(QStringLiteral("backup_backupmain"));
        page = win->findChild<SCPage*>(QString::fromLatin1(page_path::creation));
        win->show();
    }
    void open() {
        page->open_page(page_path::creation, nullptr, 1);
        settle();
    }
    // Opens the page and waits for its album list and extension list.
    bool open_loaded(int rows) {
        open();
        return wait_until([&] { return !page->pvl_cpnts->is_loading() && page->extension_list &&
                                       this->rows().size() == rows; });
    }
    QStringList rows(int column = 0) {
        QStringList out;
        QAbstractItemModel* m = page->pvl_cpnts->model();
        for (int r = 0; m && r < m->rowCount(); ++r) out << m->index(r, column).data().toString();
        return out;
    }
    int row_of(const QString& name) { return int(rows().indexOf(name)); }
    void select(const QString& name) {
        page->pvl_cpnts->set_current_index(page->pvl_cpnts->model()->index(row_of(name), 0));
        settle();
    }
    QString status() {
        auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() +
                                                        QStringLiteral("_dispzone"));
        return zone ? zone->text() : QString();
    }
    QString current_page() { return main->currentPage ? main->currentPage->objectName() : QString(); }
    std::unique_ptr<yb_gBackupWPages> win;
    BWMainPage* main = nullptr;
    SCPage* page = nullptr;
};

int count_of(const std::vector<std::string>& v) { return int(v.size()); }

}  // namespace

TEST(SCPage, FirstOpeningRequestsButtonsAndTheLonelyGroup) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(9, false);
    Links links;
    Window w;
    // The window's first page ("My backup") asks for the file types and its category's
    // extensions (category 4 too) as the window opens, and so does the scan window that it
    // opens for an empty backup: once both have their lists, every later request of these
    // kinds is this page's.
    auto* backup = w.win->findChild<BWBrowsePage*>();
    ASSERT_NE(backup, nullptr);
    ASSERT_TRUE(wait_until([&] {
        if (!backup->criteria.filetype_list || !backup->criteria.extension_list) return false;
        if (!backup->scan_window) return true;
        auto* scan = backup->scan_window->findChild<ScanPage*>();
        return scan && scan->criteria.extension_list;
    }));
    const int types_before = count_of(s.requests("FILETYPE_LIST_ALL"));
    const int ext_before = count_of(s.requests("EXTTYPE_PER_CATEGORYID"));
    // The information panel is the first choice until a reply says otherwise.
    EXPECT_EQ(w.page->plb_choice->text(), QStringLiteral("Album's information"));
    // The page's extension list held for a moment, so that the buttons are seen before it.
    admin(s.db, {"delay", "EXTTYPE_PER_CATEGORYID", "1500"});
    w.open();
    // Before any reply: Modify and Import wait for the extensions, New never waits.
    EXPECT_FALSE(w.page->ptb_modify->isEnabled());
    EXPECT_FALSE(w.page->ptb_import->isEnabled());
    EXPECT_TRUE(w.page->ptb_new->isEnabled());
    EXPECT_EQ(w.win->windowTitle(), QStringLiteral("My albums"));
    EXPECT_EQ(w.page->plb_sort->text(), QStringLiteral("Sort by name"));
    ASSERT_TRUE(wait_until([&] { return w.page->extension_list && w.page->album_list &&
                                        !w.page->pvl_cpnts->is_loading(); }));
    // The page's own requests: one type list and the extensions of category 4.
    const int types = count_of(s.requests("FILETYPE_LIST_ALL"));
    EXPECT_EQ(types, types_before + 1);
    const auto ext = s.requests("EXTTYPE_PER_CATEGORYID");
    ASSERT_EQ(count_of(ext), ext_before + 1) << testing::PrintToString(ext);
    EXPECT_TRUE(ext.back().size() >= 5 && ext.back().compare(ext.back().size() - 5, 5, "\tu1:4") == 0)
        << ext.back();
    const auto lists = s.requests("ALBUM_LIST");
    ASSERT_FALSE(lists.empty());
    EXPECT_NE(lists.back().find("u4:9\tu4:4242"), std::string::npos) << lists.back();
    EXPECT_EQ(yb_list_count(w.page->filetype_list), 3);

    // No album, one member: Import open, Modify and sorting closed, the invitation shown.
    EXPECT_TRUE(w.page->ptb_import->isEnabled());
    EXPECT_FALSE(w.page->ptb_modify->isEnabled());
    EXPECT_FALSE(w.page->plb_sort->isEnabled());
    EXPECT_EQ(w.rows().size(), 0);
    EXPECT_EQ(w.page->choice_stack->currentWidget(), w.page->panel_help);
    EXPECT_EQ(w.page->plb_choice->text(), QStringLiteral("What's next !"));
    EXPECT_TRUE(w.page->pl_mf_help->text().contains(QStringLiteral("only group member")));
    // A click on the link goes to the desktop's handler: tried over the label's last lines.
    QLabel* help = w.page->pl_mf_help;
    help->window()->resize(600, 660);
    w.page->pvl_cpnts->show_maskedFrame(true);
    settle();
    ASSERT_TRUE(help->isVisible());
    const QPoint at = link_point(help, QStringLiteral("by clicking"));
    for (int dy = 0; dy <= 8 && links.opened.isEmpty(); dy += 4)
        for (int dx = 0; dx <= 8 && links.opened.isEmpty(); dx += 4)
            QTest::mouseClick(help, Qt::LeftButton, Qt::NoModifier, at + QPoint(dx, dy - 4));
    EXPECT_EQ(links.opened, QStringList{QStringLiteral("https://kelno.example/en/Kelno/account/invite?sendto=")});
    // Reopened, the page asks again for the albums only.
    w.open();
    ASSERT_TRUE(wait_until([&] { return count_of(s.requests("ALBUM_LIST")) == count_of(lists) + 1; }));
    EXPECT_EQ(count_of(s.requests("FILETYPE_LIST_ALL")), types);
}

TEST(SCPage, InformationSubscribersMenusSortingAndGrab) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(20, true);
    const std::string red = s.file("red.png", png(Qt::red));
    const std::string bad = s.file("bad.png", "this is no picture");
    const std::string b = s.album(20, "4242", {"NAME=b", "NBFILES=1", "SIZE=100", "ACTIVE=1",
                                               "CREATE=1200000000", "UPDATE=1200003600",
                                               "PHOTO=@" + red});
    s.album(20, "4242", {"NAME=a", "NBFILES=0", "SIZE=5000000", "ACTIVE=2", "CREATE=1",
                         "UPDATE=2", "PHOTO=@" + bad});
    s.album(20, "4242", {"NAME=C", "NBFILES=12", "SIZE=300", "ACTIVE=3", "CREATE=1",
                         "UPDATE=2"});
    s.album(20, "4343", {"NAME=Shared", "NBFILES=2", "SIZE=10", "ACTIVE=1", "AGROUP=1",
                         "CREATE=1", "UPDATE=2"});
    admin(s.db, {"album", "subscriber", b, "4343", "SDATE=1200000000"});
    admin(s.db, {"album", "subscriber", b, "4444"});

    Window w;
    ASSERT_TRUE(w.open_loaded(4));
    EXPECT_TRUE(w.page->ptb_modify->isEnabled());
    EXPECT_TRUE(w.page->plb_sort->isEnabled());
    EXPECT_EQ(w.rows(2).at(w.row_of("C")), QStringLiteral("12 Files"));

    // The information of each album as it becomes current.
    w.select("b");
    EXPECT_EQ(w.page->pl_mf_name->text(), QStringLiteral("b"));
    EXPECT_EQ(w.page->pl_mf_files->text(), QStringLiteral("   1 file"));
    EXPECT_EQ(w.page->pl_mf_creation->text(), QStringLiteral("10 Jan 2008 9:20 pm"));
    EXPECT_EQ(w.page->pl_mf_modif->text(), QStringLiteral("10 Jan 2008 10:20 pm"));
    const QImage red_shown = w.page->pl_mf_image->pixmap().toImage();
    EXPECT_EQ(red_shown.size(), QSize(40, 40));  // never enlarged
    EXPECT_EQ(red_shown.pixelColor(35, 35), QColor(Qt::red));
    // Its subscribers: names made of the first and last names, the date only when known.
    ASSERT_TRUE(wait_until([&] { return w.page->pvl_subscribers->model()->rowCount() == 2; }));
    QStringList subs;
    QAbstractItemModel* sm = w.page->pvl_subscribers->model();
    for (int r = 0; r < 2; ++r)
        subs << sm->index(r, 0).data().toString() + "|" + sm->index(r, 1).data().toString() + "|" +
                    sm->index(r, 2).data().toString();
    subs.sort();
    EXPECT_EQ(subs.value(0), QStringLiteral("bobby|Bob Stone|10 Jan 2008 9:20 pm"));
    EXPECT_TRUE(subs.value(1).contains(QStringLiteral("| Lee|"))) << subs.value(1).toStdString();
    // A PHOTO that is no picture keeps the last one; none shows the default picture.
    w.select("a");
    EXPECT_EQ(w.page->pl_mf_files->text(), QStringLiteral("   0 file"));
    EXPECT_EQ(w.page->pl_mf_image->pixmap().toImage(), red_shown);
    w.select("C");
    EXPECT_EQ(w.page->pl_mf_files->text(), QStringLiteral("   12 files"));
    // The default picture has a see-through ground: compared in the format the label shows.
    const QImage shown = w.page->pl_mf_image->pixmap().toImage();
    EXPECT_EQ(shown,
              yb_gImage::reduced_image(QImage(QStringLiteral(":/images/kelno_sharing.png")), 100, 70)
                  .convertToFormat(shown.format()));
    // The choice button switches the three panels.
    for (int i : {1, 2, 0}) {
        w.page->plb_choice->get_action(i)->trigger();
        settle();
        QWidget* expected[] = {w.page->panel_info, w.page->panel_subscribers, w.page->panel_help};
        EXPECT_EQ(w.page->choice_stack->currentWidget(), expected[i]) << i;
    }

    // Menus: ALBUM_ACTIVE 3 gets none; a friend's collaborative album its changes disabled.
    EXPECT_FALSE(w.page->update_menu());
    EXPECT_EQ(w.page->pvl_cpnts->get_menu(), nullptr);
    w.select("Shared");
    ASSERT_TRUE(w.page->update_menu());
    EXPECT_EQ(w.page->pvl_cpnts->get_menu(), w.page->menu_active);
    EXPECT_FALSE(w.page->pac_active->isEnabled());
    EXPECT_FALSE(w.page->pac_inactive->isEnabled());
    EXPECT_FALSE(w.page->pac_remove->isEnabled());
    w.select("a");
    ASSERT_TRUE(w.page->update_menu());
    EXPECT_EQ(w.page->pvl_cpnts->get_menu(), w.page->menu_inactive);
    EXPECT_TRUE(w.page->pac_remove->isEnabled());

    // Sorting: names in byte order, the other columns largest first.
    w.page->plb_sort->get_action(0)->trigger();
    settle();
    EXPECT_EQ(w.rows(), (QStringList{"C", "Shared", "a", "b"}));
    w.page->plb_sort->get_action(3)->trigger();
    settle();
    EXPECT_EQ(w.rows(), (QStringList{"a", "C", "b", "Shared"}));
    EXPECT_EQ(w.page->plb_sort->text(), QStringLiteral("Sort by size"));

    // A grab shows the status icon of each row and the album's picture in its first cell.
    w.page->plb_sort->get_action(0)->trigger();
    settle();
    yb_gViewList* view = w.page->pvl_cpnts;
    const QImage grab = view->viewport()->grab().toImage();
    auto cell_has = [&](int row, int column, const QColor& colour) {
        const QRect r = view->visualRect(view->model()->index(row, column)) & grab.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (grab.pixelColor(x, y) == colour) return true;
        return false;
    };
    EXPECT_TRUE(cell_has(w.row_of("b"), 0, QColor(Qt::red)));
    for (const char* name : {"b", "a"}) {
        const QImage icon = view->model()->index(w.row_of(name), 1).data(Qt::DecorationRole).value<QImage>();
        ASSERT_FALSE(icon.isNull()) << name;
        EXPECT_TRUE(cell_has(w.row_of(name), 1, icon.pixelColor(icon.width() / 2, icon.height() / 2)))
            << name;
    }

    // The selection comes back by ALBUM_ID after a reload.
    w.select("a");
    w.open();
    ASSERT_TRUE(wait_until([&] { return w.rows().size() == 4 && !view->is_loading(); }));
    settle();
    EXPECT_EQ(view->currentIndex().row(), w.row_of("a"));
    EXPECT_EQ(w.page->pl_mf_name->text(), QStringLiteral("a"));
}

TEST(SCPage, MenusFollowTheDevicesPreference) {
    for (const char* pref : {static_cast<const char*>(nullptr), "", "1"}) {
        SCOPED_TRACE(pref ? pref : "(none)");
        unsetpref("USE_DEVICES");
        if (pref) setpref("USE_DEVICES", pref);
        Window w;
        const int extra = pref ? 1 : 0;
        EXPECT_EQ(w.page->menu_inactive->actions().size(), 4 + extra);
        EXPECT_EQ(w.page->menu_active->actions().size(), 5 + extra);
        EXPECT_EQ(w.page->menu_active->actions().last()->text(),
                  pref ? QStringLiteral("Synchronize with devices") : QStringLiteral("Tell your friends"));
        EXPECT_EQ(w.page->menu_inactive->actions().last()->text(),
                  pref ? QStringLiteral("Synchronize with devices") : QStringLiteral("Update this album"));
    }
    unsetpref("USE_DEVICES");
}

TEST(SCPage, RemovalKeepsItsAlbumAcrossAReloadAndRefusalsAreShown) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(21, false);
    const std::string ete = s.album(21, "4242", {"NAME=\xc3\x89t\xc3\xa9", "ACTIVE=1"});
    const std::string other = s.album(21, "4242", {"NAME=Autre", "ACTIVE=2"});
    const std::string friends = s.album(21, "4343", {"NAME=Ami", "ACTIVE=1", "AGROUP=1"});
    // Published folders: of the album to remove, of one that stays, of one the group no longer
    // lists (removed elsewhere) and of another group's album.
    kt::TempDir pub;
    kt::mkdirs(pub / "ete");
    kt::mkdirs(pub / "autre");
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(pub.path().c_str(), resolved), nullptr);
    const std::string canonical = resolved;
    ASSERT_TRUE(dv_published_set(21, std::stoul(ete), {pub / "ete"}));
    ASSERT_TRUE(dv_published_set(21, std::stoul(other), {pub / "autre"}));
    ASSERT_TRUE(dv_published_set(21, 99999, {pub / "autre"}));
    ASSERT_TRUE(dv_published_set(22, 99999, {pub / "autre"}));
    auto records = [&] {
        std::vector<std::string> out;
        for (const std::string& r : dv_published_records())
            if (r.find(canonical) != std::string::npos) out.push_back(r);
        return out;
    };
    Window w;
    ASSERT_TRUE(w.open_loaded(3));
    EXPECT_EQ(records(), (std::vector<std::string>{"21 " + ete + " " + canonical + "/ete",
                                                   "21 " + other + " " + canonical + "/autre",
                                                   "22 99999 " + canonical + "/autre"}));

    // An activation: sent in its short form, then the list reloaded.
    w.select("Autre");
    int lists_before = count_of(s.requests("ALBUM_LIST"));
    ASSERT_TRUE(w.page->active());
    ASSERT_TRUE(wait_until([&] { return count_of(s.requests("ALBUM_LIST")) == lists_before + 1 &&
                                        w.rows().size() == 3 && !w.page->pvl_cpnts->is_loading(); }));
    lists_before = count_of(s.requests("ALBUM_LIST"));
    w.select(QString::fromUtf8("\xc3\x89t\xc3\xa9"));
    QTest::keyClick(w.page->pvl_cpnts, Qt::Key_Delete);
    settle();
    EXPECT_EQ(w.win->windowTitle(), QString::fromUtf8("Remove the album '\xc3\x89t\xc3\xa9'"));
    EXPECT_EQ(w.page->pl_ra_albumname->text(), QString::fromUtf8("\xc3\x89t\xc3\xa9"));
    EXPECT_EQ(w.page->psb_selbox->central.data(), static_cast<QWidget*>(w.page->pp_remove));
    EXPECT_EQ(w.main->maskWidget.data(), static_cast<QWidget*>(w.page->psb_selbox));
    EXPECT_TRUE(w.page->ptb_r_save->isVisible());
    // A reload between the question and "Delete": the rows are new ones.
    w.page->load_album_list();
    ASSERT_TRUE(wait_until([&] { return count_of(s.requests("ALBUM_LIST")) == lists_before + 1 &&
                                        w.rows().size() == 3 && !w.page->pvl_cpnts->is_loading(); }));
    const auto modify = s.requests("ALBUM_MODIFY");
    ASSERT_FALSE(modify.empty());
    EXPECT_NE(modify.back().find("u4:21\tu4:" + other + "\tu4:4242\tl:"), std::string::npos) << modify.back();
    EXPECT_EQ(s.show(other, "ALBUM_ACTIVE"), "1");
    // "Delete" still removes the album chosen before the reload.
    w.page->ptb_r_save->click();
    ASSERT_TRUE(wait_until([&] { return count_of(s.requests("ALBUM_LIST")) == lists_before + 3 &&
                                        w.rows().size() == 2 && !w.page->pvl_cpnts->is_loading(); }));
    const auto removes = s.requests("ALBUM_REMOVE");
    ASSERT_EQ(count_of(removes), 1);
    EXPECT_NE(removes[0].find("u4:21\tu4:" + ete), std::string::npos) << removes[0];
    EXPECT_EQ(w.status(), QStringLiteral("You have correctly removed the album"));
    EXPECT_EQ(records(), (std::vector<std::string>{"21 " + other + " " + canonical + "/autre",
                                                   "22 99999 " + canonical + "/autre"}));
    EXPECT_EQ(w.page->psb_selbox->central.data(), static_cast<QWidget*>(w.page->pvl_cpnts));
    EXPECT_EQ(w.main->maskWidget.data(), nullptr);
    EXPECT_EQ(w.rows(), (QStringList{"Autre", "Ami"}));

    // A friend's collaborative album: the Delete key still asks; the daemon refuses.
    w.select("Ami");
    QTest::keyClick(w.page->pvl_cpnts, Qt::Key_Delete);
    settle();
    EXPECT_EQ(w.win->windowTitle(), QStringLiteral("Remove the album 'Ami'"));
    w.page->ptb_r_save->click();
    ASSERT_TRUE(wait_until([&] { return w.status() == QStringLiteral("Supression of the album failed"); }));
    EXPECT_EQ(s.show(friends, "ALBUM_NAME"), "Ami");
    // Cancel goes back to the list; an activation the daemon refuses is said so.
    w.page->remove();
    w.page->ptb_r_cancel->click();
    EXPECT_EQ(w.page->psb_selbox->central.data(), static_cast<QWidget*>(w.page->pvl_cpnts));
    ASSERT_TRUE(wait_until([&] { return !w.page->pvl_cpnts->is_loading() && w.rows().size() == 2; }));
    w.select("Ami");
    ASSERT_TRUE(w.page->inactive());
    ASSERT_TRUE(wait_until([&] { return w.status() == QStringLiteral("Album creation failed"); }));
    EXPECT_EQ(s.show(friends, "ALBUM_ACTIVE"), "1");
}

TEST(SCPage, ARepliesAfterAGroupChangeIsIgnored) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(22, false);
    const std::string id = s.album(22, "4242", {"NAME=One", "ACTIVE=1"});
    Window w;
    ASSERT_TRUE(w.open_loaded(1));
    admin(s.db, {"delay", "ALBUM_MODIFY", "800"});
    const int lists = count_of(s.requests("ALBUM_LIST"));
    ASSERT_TRUE(w.page->inactive());
    EXPECT_TRUE(w.page->gui_event(w.page->piz_info, YB_GINFOZONE_GROUP_CHANGED, nullptr));
    // The daemon did the change; the page took no notice of the reply.
    ASSERT_TRUE(wait_until([&] { return s.show(id, "ALBUM_ACTIVE") == "2"; }));
    // A list asked for now queues behind the change: the page's requests run one at a time and
    // answer in order, so once the list is in, the change's reply has come before it. Had the
    // page taken that reply, it would have reloaded the list once more.
    w.page->load_album_list();
    ASSERT_TRUE(wait_until([&] { return count_of(s.requests("ALBUM_LIST")) > lists &&
                                        !w.page->pvl_cpnts->is_loading(); }));
    EXPECT_EQ(count_of(s.requests("ALBUM_LIST")), lists + 1);
    EXPECT_TRUE(w.status().isEmpty()) << w.status().toStdString();
}

TEST(SCPage, RepliesOfAnotherShapeChangeNothing) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(23, true);
    s.album(23, "4242", {"NAME=Kept", "ACTIVE=1"});
    Window w;
    ASSERT_TRUE(w.open_loaded(1));
    yb_list* kept = w.page->album_list;
    const std::string list_file = s.file("albums.lst", "");
    {
        yb_list* l = yb_list_newlist();
        yb_elem* e = yb_list_addelem(l, nullptr);
        yb_list_addprop(e, "ALBUM_ID", "1");
        yb_list_addprop(e, "ALBUM_NAME", "Stray");
        yb_list_addprop(e, "ALBUM_NBFILES", "1");
        yb_list_addprop(e, "ALBUM_SIZE", "1");
        ASSERT_TRUE(yb_list_write(list_file.c_str(), l));
        yb_list_del(l);
    }
    const struct {
        const char* what;
        Args values;
        const char* log;  // null: the connection error
    } kCases[] = {
        {"one value", {"i4:0"}, "Bad number of argument returned by ALBUM_LIST transac"},
        {"four values", {"i4:0", "l:@" + list_file, "s:ok", "s:more"},
         "Bad number of argument returned by ALBUM_LIST transac"},
        {"text first", {"s:ok", "i4:0"}, "Bad type of argument returned by ALBUM_LIST transac"},
        {"code 0 with a text", {"i4:0", "s:ok"}, "Bad type of argument returned by ALBUM_LIST transac"},
        {"a refusal with a list", {"i4:5", "l:@" + list_file, "s:no"},
         "Bad type of argument returned by ALBUM_LIST transac"},
        {"no row", {"none"}, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Args a{"reply", "ALBUM_LIST"};
        a.insert(a.end(), c.values.begin(), c.values.end());
        admin(s.db, a);
        const size_t log_at = install_scene_log().size();
        const int lists = count_of(s.requests("ALBUM_LIST"));
        w.page->load_album_list();
        ASSERT_TRUE(wait_until([&] { return count_of(s.requests("ALBUM_LIST")) == lists + 1 &&
                                            !w.page->pvl_cpnts->is_loading(); }));
        settle();
        const std::string log = install_scene_log().substr(log_at);
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos);
            EXPECT_TRUE(w.status().isEmpty() || w.status() != QStringLiteral("no"));
        } else {
            EXPECT_EQ(w.status(), QStringLiteral("Connection error"));
        }
        EXPECT_EQ(w.page->album_list, kept);
        EXPECT_EQ(w.rows().size(), 0);
    }
}

TEST(SCPage, HandOverToTheOtherPages) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(24, false);
    s.album(24, "4242", {"NAME=Given", "ACTIVE=1"});
    setpref("USE_DEVICES", "");
    Window w;
    unsetpref("USE_DEVICES");
    ASSERT_TRUE(w.open_loaded(1));
    w.select("Given");
    // The album page: its mode and its own copy of the album (none for a new one).
    const struct {
        bool (SCPage::*op)();
        bool album, import, synchronize, notify;
    } kAlbumMoves[] = {
        {&SCPage::newalbum, false, false, false, false}, {&SCPage::import, false, true, false, false},
        {&SCPage::modify, true, false, false, false},    {&SCPage::synchronize, true, false, true, false},
        {&SCPage::notify, true, false, false, true},
    };
    auto* sm = w.win->findChild<SMPage*>(QString::fromLatin1(page_path::modification));
    ASSERT_NE(sm, nullptr);
    for (const auto& m : kAlbumMoves) {
        ASSERT_TRUE(w.open_loaded(1));
        w.select("Given");
        EXPECT_TRUE((w.page->*m.op)());
        settle();
        EXPECT_EQ(w.current_page(), QString::fromLatin1(page_path::modification));
        if (m.album) {
            ASSERT_NE(sm->current_album(), nullptr);
            EXPECT_NE(sm->current_album(), w.page->pvl_cpnts->get_current_elem());
            EXPECT_STREQ(yb_list_getprop(sm->current_album(), "ALBUM_NAME"), "Given");
        } else {
            EXPECT_EQ(sm->current_album(), nullptr);
        }
        EXPECT_EQ(sm->import_mode(), m.import);
        EXPECT_EQ(sm->synchronize_mode(), m.synchronize);
        EXPECT_EQ(sm->notify_mode(), m.notify);
    }
    ASSERT_TRUE(w.open_loaded(1));
    w.select("Given");
    // Device synchronisation: the friends' albums page gets its own copy of the album.
    w.page->pac_synchro->trigger();
    settle();
    auto* ss = w.win->findChild<SSPage*>(QString::fromLatin1(page_path::subscription));
    EXPECT_EQ(w.current_page(), QString::fromLatin1(page_path::subscription));
    ASSERT_NE(ss->synchro_album, nullptr);
    EXPECT_STREQ(yb_list_getprop(ss->synchro_album, "ALBUM_NAME"), "Given");
    // Tab and services.
    const struct {
        int code;
        int service;
        const char* page;
    } kMoves[] = {
        {YB_GINFOZONE_SISTER, 0, page_path::subscription},
        {YB_GSERVICEBAR_SERVICE, 1, page_path::browse},
        {YB_GSERVICEBAR_SERVICE, 3, page_path::account},
        {YB_GSERVICEBAR_SERVICE, 2, page_path::creation},
    };
    for (const auto& m : kMoves) {
        w.open();
        yb_gGenericObject value(m.service);
        w.page->gui_event(m.code == YB_GINFOZONE_SISTER ? static_cast<QObject*>(w.page->piz_info)
                                                         : w.page->psb_info,
                          m.code, &value);
        settle();
        EXPECT_EQ(w.current_page(), QString::fromLatin1(m.page)) << m.service;
    }
}

#include "test_scpage.moc"

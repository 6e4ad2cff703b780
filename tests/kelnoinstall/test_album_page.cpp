// The album page in the real backup window: the name panel of a new album and the record it
// builds, the default panel and information frame of existing albums, the modes, the change
// setters and the context menu choice, the page events and the judging of reply rows, the
// album picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QKeyEvent>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "BWMainPage.h"
#include "BrowserPage.h"
#include "SMPage.h"
#include "ViewerPage.h"
#include "picasa_fixture.h"
#include "reply_rows.h"
#include "testsupport.h"
#include "yb_gAction.h"
#include "yb_gImage.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWPages.h"
#include "yb_gBackupWViewer.h"
#include "yb_gButtonBar.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gGBfs.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gStatusBar.h"
#include "yb_gTextEdit.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewListFS.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_netio.h"
#include "qtsupport.h"

using gt::settle;

namespace {

QString name_of(const QObject* o) {
    return o ? o->objectName() : QStringLiteral("-");
}

using Props = std::map<std::string, std::string>;

// An album record element; the caller frees it.
yb_elem* album(const Props& props) {
    yb_elem* e = yb_list_newelem();
    for (const auto& [name, value] : props) yb_list_addprop(e, name.c_str(), value.c_str());
    return e;
}

Props lprops(yb_list* list) {
    Props out;
    for (yb_prop* p = list ? list->pprop : nullptr; p; p = p->pnext) out[p->propnom] = p->propval;
    return out;
}

using Elem = yb_elem_ptr;

// The real backup window with its album page, the session of user 7 on host 501.
class AlbumPage : public ::testing::Test {
protected:
    void SetUp() override {
        yb_gDorv::set_hostid(501, false);
        yb_gDorv::set_userid(7);
        win = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
        main = win->findChild<BWMainPage*>(QStringLiteral("backup_backupmain"));
        page = win->findChild<SMPage*>(QString::fromLatin1(page_path::modification));
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override { win.reset(); }

    // Opens the page on current. The page's own requests of the opening fail (no group daemon)
    // with "Connection error": their replies come before the test goes on, so that none lands
    // on the status a case checks.
    void open(yb_elem* current) {
        ASSERT_TRUE(page->set_current_elem(current));
        page->open_page(SMPage::kPath, nullptr, 1);
        settle();
        ASSERT_TRUE(gt::wait_until([&] { return page->is_idle(); }));
    }
    QString status() {
        auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() + QStringLiteral("_dispzone"));
        return zone ? zone->text() : QStringLiteral("(no zone)");
    }
    void clear_status() {
        win->statusBar->findChild<QLabel*>(win->statusBar->objectName() + QStringLiteral("_dispzone"))->clear();
    }
    bool mask() { return main->maskWidget != nullptr; }
    bool bar_shown() { return page->psb_selbox->barstack->isVisibleTo(page); }
    // A user's click on a check box, a user's typing in a field.
    void click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
        settle();
    }
    void type(QWidget* w, const QString& text) {
        w->setFocus();
        // Key events carrying the characters (beyond ASCII too), as a keyboard sends them.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
        settle();
    }

    std::unique_ptr<yb_gBackupWPages> win;
    BWMainPage* main = nullptr;
    SMPage* page = nullptr;
};

TEST_F(AlbumPage, NewAlbumShowsTheNamePanelAndBuildsItsRecord) {
    open(nullptr);
    EXPECT_EQ(name_of(main->currentPage), QString::fromLatin1(page_path::modification));
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Album creation wizard"));
    EXPECT_EQ(page->psb_selbox->central.data(), page->pp_cname);
    EXPECT_TRUE(mask());
    EXPECT_TRUE(bar_shown());
    EXPECT_FALSE(page->psb_selbox->toolbar->isEnabled());
    EXPECT_FALSE(page->ptb_cn_save->isEnabled());
    EXPECT_TRUE(page->pcb_cn_active->isChecked());
    for (yb_gCheckBox* box : {page->pcb_cn_autosync, page->pcb_cn_group}) {
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(box->isEnabled());
    }
    EXPECT_EQ(page->closeButton->text(), QStringLiteral("Save"));
    // The panel's own Cancel and Next: the page's "< Back" and "Save" row is not shown greyed
    // below them.
    EXPECT_FALSE(page->buttonFrame->isVisibleTo(page));

    // An empty name: the message, the focus on the field, nothing written.
    click(page->pcb_cn_autosync);
    EXPECT_TRUE(page->ptb_cn_save->isEnabled());
    click(page->pcb_cn_autosync);
    click(page->ptb_cn_save);
    EXPECT_EQ(status(), QStringLiteral("Please, give a name to your album"));
    EXPECT_EQ(QApplication::focusWidget(), page->ple_cn_name);
    EXPECT_TRUE(lprops(page->new_album()).empty());
    EXPECT_EQ(page->psb_selbox->central.data(), page->pp_cname);

    // "Été", every box unchecked, the comment never touched: no ALBUM_COMMENT.
    type(page->ple_cn_name, QString::fromUtf8("Été"));
    click(page->pcb_cn_active);
    ASSERT_FALSE(page->pcb_cn_active->isChecked());
    ASSERT_TRUE(page->save_cname_info());
    const Props expected{{"ALBUM_NAME", "Été"},
                         {"ALBUM_ACTIVE", "2"},
                         {"ALBUM_AUTOSYNC", "2"},
                         {"ALBUM_AGROUP", "2"},
                         {"ALBUMMGT_HOSTID", "501"}};
    EXPECT_EQ(lprops(page->new_album()), expected);

    // A comment typed then erased is written empty.
    type(page->ple_cn_comment, QStringLiteral("x"));
    QTest::keyClick(page->ple_cn_comment, Qt::Key_Backspace);
    settle();
    ASSERT_TRUE(page->save_cname_info());
    Props with_comment = expected;
    with_comment["ALBUM_COMMENT"] = "";
    EXPECT_EQ(lprops(page->new_album()), with_comment);
}

TEST_F(AlbumPage, ExistingAlbumsInTheInformationFrameAndDefaultPanel) {
    const struct {
        const char* title;
        Props props;
        bool owner;
        const char* window_title;
        bool general_info;  // update_general_info's result
        bool notify;        // "ptb_notify" enabled
    } kCases[] = {
        {"own", {{"ALBUM_NAME", "Mer"}, {"ALBUM_ACTIVE", "1"}, {"ALBUM_AUTOSYNC", "2"}, {"ALBUM_AGROUP", "1"},
                 {"ALBUM_USERID", "7"}, {"ALBUM_COMMENT", "<b>bold</b>"}},
         true, "My album 'Mer'", true, true},
        {"friend's collaborative", {{"ALBUM_NAME", "x"}, {"ALBUM_ACTIVE", "1"}, {"ALBUM_AUTOSYNC", "1"},
                                    {"ALBUM_AGROUP", "1"}, {"ALBUM_USERID", "8"}},
         false, "Collaborative album 'x'", true, true},
        {"collaborative without owner", {{"ALBUM_NAME", "y"}, {"ALBUM_AGROUP", "1"}},
         true, "My album 'y'", true, false},
        {"inactive, flag 0", {{"ALBUM_NAME", "z"}, {"ALBUM_ACTIVE", "0"}, {"ALBUM_AUTOSYNC", "1"},
                              {"ALBUM_AGROUP", "1"}},
         true, "My album 'z'", false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        // Known states before: the later boxes must stay so when a flag is refused.
        page->pcb_autosync->enable(false);
        page->pcb_group->enable(false);
        Elem record(album(c.props));
        open(record.get());
        EXPECT_EQ(page->owner(), c.owner);
        EXPECT_EQ(win->windowTitle(), QString::fromUtf8(c.window_title));
        EXPECT_EQ(page->psb_selbox->central.data(), page->pvl_cpnts);
        EXPECT_FALSE(mask());
        EXPECT_TRUE(page->buttonFrame->isVisibleTo(page)) << "the page's own row, unmasked";
        EXPECT_FALSE(bar_shown());
        EXPECT_TRUE(page->psb_selbox->toolbar->isEnabled());
        EXPECT_FALSE(page->closeButton->isEnabled());
        EXPECT_EQ(page->ptb_notify->isEnabled(), c.notify);
        EXPECT_EQ(page->ptb_righs->isEnabled(), c.owner);
        EXPECT_EQ(page->ple_name->isEnabled(), c.owner);
        EXPECT_EQ(page->ple_comment->isEnabled(), c.owner);
        EXPECT_EQ(page->pcb_active->isVisibleTo(page), c.owner);
        EXPECT_EQ(page->pl_active->isVisibleTo(page), !c.owner);
        EXPECT_EQ(page->update_general_info(), c.general_info);
        if (!c.owner) {
            EXPECT_EQ(page->pl_active->text(), QStringLiteral("Album is active"));
            EXPECT_EQ(page->pl_autosync->text(), QStringLiteral("Autosync is enabled"));
        }
        if (!c.general_info) {
            // ALBUM_ACTIVE "0" stops the frame: the later boxes keep their states.
            EXPECT_FALSE(page->pcb_autosync->isChecked());
            EXPECT_FALSE(page->pcb_group->isChecked());
        } else {
            EXPECT_TRUE(page->pcb_group->isChecked());
        }
    }
    // The comment is plain text; the current album is the page's own copy.
    Props own = kCases[0].props;
    yb_elem* given = album(own);
    open(given);
    yb_list_free_elem(given);
    EXPECT_EQ(page->ple_comment->toPlainText(), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(page->ple_name->text(), QStringLiteral("Mer"));
    EXPECT_STREQ(yb_list_getprop(page->current_album(), "ALBUM_NAME"), "Mer");

    // No PHOTO: the default picture in the frame, reduced to the frame's box and placed in it.
    const QImage shown =
        page->pl_photo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(shown.isNull());
    const QImage sharing =
        yb_gImage::reduced_image(QImage(QStringLiteral(":/images/kelno_sharing.png")), 70, 60);
    ASSERT_FALSE(sharing.isNull());
    const QRect at = yb_gImage::data_disp_rect(sharing.size(), QSize(70, 60));
    EXPECT_EQ(shown.copy(at), sharing.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // A new album after an existing one: the name panel again, not the old default panel.
    open(nullptr);
    EXPECT_EQ(page->psb_selbox->central.data(), page->pp_cname);
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Album creation wizard"));
}

TEST_F(AlbumPage, ModesAndTheReturnToDefaultFlag) {
    Elem record(album({{"ALBUM_NAME", "a"}, {"ALBUM_ID", "3"}}));
    page->set_return_to_default(true);
    page->set_current_elem(record.get());
    page->set_import_mode();
    EXPECT_TRUE(page->import_mode());
    EXPECT_TRUE(page->return_to_default());
    page->set_notify_mode();
    EXPECT_TRUE(page->notify_mode());
    EXPECT_FALSE(page->import_mode());
    EXPECT_FALSE(page->return_to_default());
    page->set_synchronize_mode();
    EXPECT_TRUE(page->synchronize_mode());
    EXPECT_FALSE(page->notify_mode());
    page->set_current_elem(record.get());
    EXPECT_FALSE(page->synchronize_mode() || page->import_mode() || page->notify_mode());
}

TEST_F(AlbumPage, DefaultPanelChangesAndTheContextMenu) {
    Elem record(album({{"ALBUM_NAME", "a"}, {"ALBUM_ACTIVE", "1"}, {"ALBUM_AUTOSYNC", "2"}}));
    open(record.get());
    // Packs added to an album without automatic update: the user must go on with "Next >".
    page->set_sources_added(true);
    page->update_default_panel2(true);
    EXPECT_TRUE(bar_shown());
    EXPECT_FALSE(page->closeButton->isEnabled());
    EXPECT_FALSE(page->backButton->isEnabled());
    EXPECT_EQ(page->ptb_df_save->text(), QStringLiteral("Next >"));
    // With automatic update the same change only enables "Save".
    page->pcb_autosync->enable(true);
    page->update_default_panel2(true);
    EXPECT_FALSE(bar_shown());
    EXPECT_TRUE(page->closeButton->isEnabled());
    EXPECT_TRUE(page->backButton->isEnabled());
    // Saved: no change left.
    page->update_default_panel2(false);
    EXPECT_FALSE(page->closeButton->isEnabled());
    EXPECT_FALSE(page->sources_added());

    // The menu by the current row's type.
    EXPECT_FALSE(page->update_menu());  // no row
    const struct {
        const char* type;  // null: no CPNT_TYPE
        QMenu* menu;
        const char* show;
    } kRows[] = {
        {"D", page->folder_menu, "View content"},
        {"F", page->file_menu, "View file"},
        {"PLUGIN_PICASA", page->folder_menu, "View content"},
        {"U", page->other_menu, "View content"},
        {nullptr, page->other_menu, "View content"},  // keeps the last menu
    };
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.type ? r.type : "none");
        yb_list_ptr rows(yb_list_newlist());
        yb_elem* e = yb_list_addelem(rows.get(), nullptr);
        yb_list_addprop(e, "CPNT_DISP", "row");
        if (r.type) yb_list_addprop(e, "CPNT_TYPE", r.type);
        page->pvl_cpnts->update(rows.get(), nullptr, nullptr);
        EXPECT_TRUE(page->update_menu());
        EXPECT_EQ(page->pvl_cpnts->get_menu(), r.menu);
        EXPECT_EQ(page->pac_show->text(), QString::fromLatin1(r.show));
    }
    QStringList file;
    for (QAction* a : page->file_menu->actions()) file << a->text();
    EXPECT_EQ(file, (QStringList{"View content", "Delete", "Set as default image"}));
}

TEST_F(AlbumPage, PageEventsSaveStaysBackLeavesUserValuesChecked) {
    Elem record(album({{"ALBUM_NAME", "a"}}));
    open(record.get());
    EXPECT_FALSE(page->gui_event(page->closeButton, PAGE_BT_CLOSE, nullptr));
    settle();
    EXPECT_EQ(name_of(main->currentPage), QString::fromLatin1(page_path::modification));
    // A USER event without a value, or from an unknown sender, changes nothing.
    EXPECT_TRUE(page->gui_event(page, USER, nullptr));
    yb_list_ptr list(yb_list_newlist());
    yb_gGenericObject value(list.get());
    EXPECT_TRUE(page->gui_event(page->ptb_new, USER, &value));
    EXPECT_EQ(value.list, list.get());
    EXPECT_FALSE(page->default_modified());
    // Back: the "My albums" page.
    EXPECT_FALSE(page->gui_event(page->backButton, PAGE_BT_BACK, nullptr));
    settle();
    EXPECT_EQ(name_of(main->currentPage), QString::fromLatin1(page_path::creation));
}

// Replies handed as the dispatcher hands them: the row is the page's.
TEST_F(AlbumPage, RepliesJudgedByShapeAndKind) {
    Elem record(album({{"ALBUM_NAME", "a"}}));
    open(record.get());
    auto request = [this]() {
        return new yb_gTra(page, 1, "127.0.0.1", 1, "u", "p", "serv_transmaster", "T", 1, 0, nullptr,
                           nullptr, 1, 25);
    };
    const struct {
        const char* title;
        yb_gTra* SMPage::*slot;
        std::vector<std::string> row;
        bool result;
        const char* message;  // null: none
    } kCases[] = {
        {"content, list", &SMPage::pending_content, {"i4:0", "l:A=1", "s:ok"}, false, nullptr},
        {"content, number", &SMPage::pending_content, {"i4:0", "i4:4", "s:ok"}, false,
         "failed to retreive album content"},
        {"content, four values", &SMPage::pending_content, {"i4:0", "i4:4", "s:ok", "s:x"}, false, nullptr},
        {"content, text code", &SMPage::pending_content, {"s:0", "s:x"}, false, nullptr},
        {"rights, number", &SMPage::pending_get_rights, {"i4:0", "i4:1", "s:ok"}, false,
         "failed to retreive album rights"},
        {"users, refused with text", &SMPage::pending_users, {"i4:3", "s:Groupe inconnu"}, true, "Groupe inconnu"},
        {"users, refused without text", &SMPage::pending_users, {"i4:3", "l:N=1", "s:x"}, true,
         "The group daemon refused the request"},
        {"users, list", &SMPage::pending_users, {"i4:0", "l:N=1", "s:ok"}, true, nullptr},
        {"save, refused", &SMPage::pending_save, {"i4:1", "s:no"}, false, "Album modification failed"},
        {"save", &SMPage::pending_save, {"i4:0", "i4:0", "s:ok"}, true, "Album modification succeed"},
        {"create, refused", &SMPage::pending_create, {"i4:2", "s:no"}, false, "Album creation failed"},
        {"rights saved, unsigned", &SMPage::pending_modify_rights, {"i4:0", "u4:1", "s:ok"}, true,
         "You have successfuly modified album rights"},
        {"rights saved, signed", &SMPage::pending_modify_rights, {"i4:0", "i4:1", "s:ok"}, false, nullptr},
        {"no row", &SMPage::pending_notify, {}, false, "Connection error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        clear_status();
        yb_gTra* tra = request();
        page->*c.slot = tra;
        yb_gVector* row = c.row.empty() ? nullptr : reply_row(c.row);
        EXPECT_EQ(page->gui_event(tra, YB_GEVENT_TRA, row), c.result);
        settle();
        EXPECT_EQ(status(), c.message ? QString::fromUtf8(c.message) : QString());
        page->*c.slot = nullptr;
    }
    // A reply to an older request of a kind matches nothing.
    clear_status();
    yb_gTra* older = request();
    page->pending_save = request();
    EXPECT_FALSE(page->gui_event(older, YB_GEVENT_TRA, reply_row({"i4:0", "i4:0", "s:ok"})));
    settle();
    EXPECT_TRUE(status().isEmpty());
}

TEST_F(AlbumPage, AlbumPictureOnlyFromAnImageFile) {
    kt::TempDir dir;
    const std::string image = dir / "p.png";
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(image)));
    Elem record(album({{"ALBUM_NAME", "a"}}));
    open(record.get());
    const struct {
        Props props;
        bool ok;
    } kCases[] = {
        {{{"CPNT_TYPE", "D"}, {"CPNTNAME", dir.path()}}, false},
        {{{"CPNT_TYPE", "F"}, {"CPNTNAME", dir / "clip.avi"}}, false},
        {{{"CPNT_TYPE", "PLUGIN_PICASA"}, {"CPNTNAME", "PICASA:/Sea"}}, false},
        {{{"CPNT_TYPE", "F"}, {"CPNT_DIR", dir.path()}, {"CPNT_NAME", "../p.png"}}, false},
        {{{"CPNT_TYPE", "F"}, {"CPNTNAME", std::string(5000, 'a') + ".png"}}, false},
        {{{"CPNT_TYPE", "F"}, {"CPNT_DIR", dir.path()}, {"CPNT_NAME", "p.png"}}, true},
    };
    for (const auto& c : kCases) {
        Elem e(album(c.props));
        EXPECT_EQ(page->set_album_photo(e.get()), c.ok);
    }
    EXPECT_STREQ(page->album_photo_path(), image.c_str());
    const QImage shown = page->pl_photo->pixmap().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2 - 2, shown.height() / 2), QColor(Qt::red));
    // No row in the components list: nothing to take.
    EXPECT_FALSE(page->set_album_photo(nullptr));
}

using ListPtr = yb_list_ptr;

ListPtr rows_of(const std::vector<Props>& rows) {
    ListPtr list(yb_list_newlist());
    for (const Props& r : rows) {
        yb_elem* e = yb_list_addelem(list.get(), nullptr);
        for (const auto& [name, value] : r) yb_list_addprop(e, name.c_str(), value.c_str());
    }
    return list;
}

// The "My albums" page's lists: the three media types and their extensions.
void hand_lists(SMPage* page) {
    ListPtr types = rows_of({{{"NAME", "Audio"}, {"POWER", "0"}, {"ID", "1"}},
                             {{"NAME", "Video"}, {"POWER", "1"}, {"ID", "2"}},
                             {{"NAME", "Photo"}, {"POWER", "2"}, {"ID", "3"}}});
    ListPtr exts = rows_of({{{"EXTENSION", "jpg"}, {"FILETYPEID", "3"}},
                            {{"EXTENSION", "png"}, {"FILETYPEID", "3"}},
                            {{"EXTENSION", "mp3"}, {"FILETYPEID", "1"}}});
    page->set_filetype_list(types.get());
    page->set_extension_list(exts.get());
}

TEST_F(AlbumPage, BrowserWindowOnceInAlbumModeAndItsResult) {
    Elem record(album({{"ALBUM_NAME", "a"}}));
    open(record.get());
    // Without the lists of the "My albums" page nothing opens.
    EXPECT_FALSE(page->open_browser());
    EXPECT_EQ(page->browser_window(), nullptr);
    hand_lists(page);
    win->move(100, 80);
    ASSERT_TRUE(page->open_browser());
    settle();
    ASSERT_TRUE(page->open_browser());
    settle();
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("bfs")) ++windows;
    EXPECT_EQ(windows, 1);
    yb_gBackupWBrowser* browser = page->browser_window();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isVisible());
    // Down and right of the album window, as far as the screen lets it: wholly on the screen.
    EXPECT_EQ(browser->x(), win->x() + 50);
    EXPECT_LE(browser->y(), win->y() + 50);
    EXPECT_TRUE(browser->screen()->availableGeometry().contains(browser->frameGeometry()));
    ASSERT_NE(page->browser_page(), nullptr);
    EXPECT_EQ(page->browser_page()->requester, std::string(SMPage::kPath));
    bool add_shown = false;
    for (QAbstractButton* b : page->browser_page()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Add to your album")) add_shown = true;
    EXPECT_TRUE(add_shown);

    // The browser's list is the page's once delivered: freed after its packs were taken.
    yb_list* chosen = rows_of({{{"CPNT_TYPE", "D"}, {"CPNTNAME", "/tmp"}}}).release();
    yb_gGenericObject value(chosen);
    EXPECT_TRUE(page->gui_event(page->browser_page(), USER, &value));
    EXPECT_EQ(value.list, nullptr);
}

TEST_F(AlbumPage, ViewerWindowByTheComponentsType) {
    kt::TempDir t;
    const std::string pics = make_picasa_sea(t);
    Elem record(album({{"ALBUM_NAME", "a"}}));
    open(record.get());
    hand_lists(page);
    ListPtr rows = rows_of({{{"CPNT_TYPE", "D"}, {"CPNTNAME", pics + "/sea"}, {"CPNT_DIR", pics},
                             {"CPNT_NAME", "sea"}, {"CPNT_DISP", "sea"}},
                            {{"CPNT_TYPE", "F"}, {"CPNTNAME", pics + "/sea/p1.jpg"}, {"CPNT_DIR", pics + "/sea"},
                             {"CPNT_NAME", "p1.jpg"}, {"CPNT_DISP", "p1"}},
                            {{"CPNT_TYPE", "PLUGIN_PICASA"}, {"CPNTNAME", "PICASA:/Sea"}, {"CPNT_DIR", "PICASA:"},
                             {"CPNT_NAME", "Sea"}, {"CPNT_DISP", "Sea"}},
                            {{"CPNT_TYPE", "U"}, {"CPNTNAME", "/gone"}, {"CPNT_DIR", "/"}, {"CPNT_NAME", "gone"},
                             {"CPNT_DISP", "gone"}}});
    page->pvl_cpnts->update(rows.get(), nullptr, nullptr);
    auto pick = [this](int row) {
        page->pvl_cpnts->selectionModel()->setCurrentIndex(page->pvl_cpnts->model()->index(row, 0),
                                                           QItemSelectionModel::ClearAndSelect);
    };
    auto root_names = [this]() {
        std::vector<std::string> names;
        for (yb_elem* e = page->viewer_page()->root_list ? page->viewer_page()->root_list->phead : nullptr; e;
             e = e->pnext) {
            const char* n = yb_list_getprop(e, "CPNTNAME");
            names.push_back(n ? n : "-");
        }
        return names;
    };
    // A component not found on this host: red text, no window.
    pick(3);
    clear_status();
    EXPECT_FALSE(page->open_viewer(page->pvl_cpnts));
    settle();
    EXPECT_EQ(status(), QStringLiteral("This component does not exist or it is not accessible"));
    EXPECT_TRUE(page->viewer_window() == nullptr || !page->viewer_window()->isVisible());

    // A file: the viewer holds the list's rows, that image current.
    pick(1);
    ASSERT_TRUE(page->open_viewer(page->pvl_cpnts));
    settle();
    ASSERT_NE(page->viewer_page(), nullptr);
    EXPECT_TRUE(page->viewer_window()->isVisible());
    EXPECT_EQ(page->viewer_page()->requester, std::string(SMPage::kPath));
    EXPECT_EQ(root_names(), (std::vector<std::string>{pics + "/sea", pics + "/sea/p1.jpg"}));
    yb_elem* shown = page->viewer_page()->pgb_browser->get_current_elem();
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(yb_list_getprop(shown, "CPNTNAME"), (pics + "/sea/p1.jpg").c_str());

    // A folder, then a Picasa album: the album's files found by the scan.
    pick(0);
    ASSERT_TRUE(page->open_viewer(page->pvl_cpnts));
    settle();
    pick(2);
    ASSERT_TRUE(page->open_viewer(page->pvl_cpnts));
    settle();
    EXPECT_EQ(root_names(), (std::vector<std::string>{pics + "/sea/p1.jpg", pics + "/sea/p2.jpg"}));

    // The viewer's chosen photo becomes the album picture and enables "Save".
    Elem photo(album({{"CPNT_TYPE", "F"}, {"CPNTNAME", pics + "/sea/p2.jpg"}}));
    yb_gGenericObject value(photo.get());
    EXPECT_FALSE(page->closeButton->isEnabled());
    EXPECT_TRUE(page->gui_event(page->viewer_page(), USER, &value));
    EXPECT_TRUE(page->closeButton->isEnabled());
    EXPECT_STREQ(page->album_photo_path(), (pics + "/sea/p2.jpg").c_str());
}

}  // namespace

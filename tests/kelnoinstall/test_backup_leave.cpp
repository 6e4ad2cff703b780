// Leaving "My backup" with a selection the user has not saved: the page asks first (save,
// leave without saving, stay), through a real click on the service bar's tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "BWBrowsePage.h"
#include "page_paths.h"
#include "qtsupport.h"
#include "yb_gBackupWPages.h"
#include "yb_gMainPage.h"
#include "yb_gPushButton.h"
#include "yb_gServiceBar.h"
#include "yb_gStackedWidget.h"
#include "yb_handles.h"
#include "yb_list.h"

using gt::settle;

namespace {

struct LeaveFixture {
    yb_gBackupWPages backup{nullptr, QString::fromLatin1(page_window::backup), false};
    BWBrowsePage* page = nullptr;
    yb_gMainPage* main = nullptr;

    LeaveFixture() {
        page = backup.findChild<BWBrowsePage*>(QString::fromLatin1(page_path::browse));
        main = backup.findChild<yb_gMainPage*>();
        if (!page || !main) return;
        main->setPage(page);
        backup.show();
        settle();
        // The page made its list when it opened; a page that did not gets one here.
        if (!page->backup_info) page->backup_info = yb_list_newlist();
    }

    // The user ticks a folder in the file browser: the page gets it as its browser hands it.
    void tick(const char* dir, const char* name) {
        yb_list_ptr list(yb_list_newlist());
        yb_elem* e = yb_list_addelem(list.get(), nullptr);
        yb_list_addprop(e, "CPNT_DIR", dir);
        yb_list_addprop(e, "CPNT_NAME", name);
        yb_list_addprop(e, "CPNT_TYPE", "D");
        page->add_files(list.get(), true);
        settle();
    }

    QWidget* shown() const { return main->pages->currentWidget(); }
    QMessageBox* question() const {
        return backup.findChild<QMessageBox*>(QStringLiteral("leave_question"));
    }
    void answer(const char* button) {
        QMessageBox* box = question();
        ASSERT_NE(box, nullptr);
        auto* b = box->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr);
        b->click();
        settle();
    }
};

}  // namespace

TEST(BackupLeave, UnsavedSelectionAsksBeforeLeaving) {
    LeaveFixture f;
    ASSERT_NE(f.page, nullptr);
    ASSERT_EQ(f.shown(), f.page);

    // Nothing ticked: the tab leaves at once, with no question.
    f.page->psb_info->ppb_profil->click();
    settle();
    EXPECT_EQ(f.question(), nullptr);
    EXPECT_NE(f.shown(), f.page);
    f.main->setPage(f.page);
    settle();

    // A tick, then the account tab: the question shows and the page stays until answered.
    f.tick("/home/ann", "Pictures");
    ASSERT_TRUE(f.page->modified);
    f.page->psb_info->ppb_profil->click();
    settle();
    ASSERT_NE(f.question(), nullptr);
    EXPECT_TRUE(f.question()->isVisible());
    EXPECT_EQ(f.shown(), f.page);

    // Stay: the page and its tick are kept, the question gone.
    f.answer("leave_stay");
    EXPECT_EQ(f.question(), nullptr);
    EXPECT_EQ(f.shown(), f.page);
    EXPECT_TRUE(f.page->modified);
    EXPECT_EQ(f.page->listed_paths(), QStringList{QStringLiteral("/home/ann/Pictures")});
    EXPECT_TRUE(f.page->psb_info->ppb_protect->isChecked());

    // Leave without saving: the other page is shown and the page is no longer modified.
    f.page->psb_info->ppb_profil->click();
    settle();
    f.answer("leave_discard");
    EXPECT_NE(f.shown(), f.page);
    EXPECT_FALSE(f.page->modified);
}

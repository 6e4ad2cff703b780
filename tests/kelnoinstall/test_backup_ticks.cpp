// The file browser's ticks against the "My backup" list, through the page's own road: a click on
// a row's box (the model's check state, as the view sets it) goes to the browser page, which
// hands the result to the backup page. A tick adds the folder, an untick leaves it out, the
// browser reopened shows the list's folders ticked, and a sub-folder of a listed folder is
// never listed a second time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <string>
#include <vector>

#include "BWBrowsePage.h"
#include "BrowserPage.h"
#include "page_paths.h"
#include "qtsupport.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWPages.h"
#include "yb_gDorv.h"
#include "yb_gGBfs.h"
#include "yb_gStatusBar.h"
#include "yb_gTreeModel.h"
#include "yb_gViewListFS.h"
#include "yb_handles.h"
#include "yb_list.h"

using gt::settle;

namespace {

yb_elem* folder(yb_list* list, const char* dir, const char* name) {
    yb_elem* e = yb_list_addelem(list, nullptr);
    yb_list_addprop(e, "CPNT_DIR", dir);
    yb_list_addprop(e, "CPNT_NAME", name);
    yb_list_addprop(e, "CPNT_TYPE", "D");
    return e;
}

// The components of this host in the page's list.
std::vector<std::string> listed(BWBrowsePage* page) {
    std::vector<std::string> out;
    for (const QString& p : page->listed_paths()) out.push_back(p.toStdString());
    return out;
}

int rows(BWBrowsePage* page) {
    yb_gTreeModel* m = page->pvl_cpnts->get_model();
    return m ? m->rowCount() : -1;
}

QString status_of(QWidget* w) {
    auto* win = qobject_cast<yb_gWizardWindow*>(w->window());
    auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() +
                                                    QStringLiteral("_dispzone"));
    return zone ? zone->text() : QString();
}

}  // namespace

TEST(BackupTicks, TickUntickAndReopenFollowTheList) {
    yb_gBackupWPages backup(nullptr, QString::fromLatin1(page_window::backup), false);
    auto* page = backup.findChild<BWBrowsePage*>(QString::fromLatin1(page_path::browse));
    ASSERT_NE(page, nullptr);
    page->backup_info = yb_list_newlist();

    yb_gBackupWBrowser window(nullptr, QString::fromLatin1(page_window::backup_file_browser), false);
    auto* browser =
        window.findChild<BrowserPage*>(QString::fromLatin1(page_path::backup_file_browser));
    ASSERT_NE(browser, nullptr);
    browser->set_backupmode(true);
    browser->set_requester(page_path::browse);
    window.show();
    settle();

    // The rows the user sees: Pictures with its 2024 folder, and Music.
    yb_gTreeModel* m = browser->pgb_browser->get_model();
    ASSERT_NE(m, nullptr);
    m->checkable = 1;
    yb_list_ptr top(yb_list_newlist());
    folder(top.get(), "/home/ann", "Pictures");
    folder(top.get(), "/home/ann", "Music");
    ASSERT_TRUE(m->update(top.get(), nullptr, nullptr));
    yb_list_ptr below(yb_list_newlist());
    folder(below.get(), "/home/ann/Pictures", "2024");
    ASSERT_TRUE(m->set_child_list(m->index(0, 0), below.get()));
    const QModelIndex pictures = m->index(0, 0), music = m->index(1, 0);
    const QModelIndex year = m->index(0, 0, pictures);
    auto state = [](const QModelIndex& i) { return i.data(Qt::CheckStateRole).toInt(); };
    auto click = [&](const QModelIndex& i, Qt::CheckState to) {
        m->setData(i, to, Qt::CheckStateRole);
        settle();
    };

    // A tick adds the folder; what lies under it shows ticked.
    click(pictures, Qt::Checked);
    EXPECT_EQ(listed(page), std::vector<std::string>{"/home/ann/Pictures"});
    EXPECT_EQ(rows(page), 1);
    EXPECT_EQ(state(year), int(Qt::Checked));

    // The sub-folder: in the list through its folder, never as a component of its own.
    click(year, Qt::Unchecked);
    EXPECT_EQ(state(year), int(Qt::Checked));
    EXPECT_TRUE(status_of(browser).contains(QStringLiteral("/home/ann/Pictures")))
        << status_of(browser).toStdString();
    yb_list_ptr sub(yb_list_newlist());
    folder(sub.get(), "/home/ann/Pictures", "2024");
    page->add_files(sub.get(), true);
    EXPECT_EQ(listed(page), std::vector<std::string>{"/home/ann/Pictures"});
    EXPECT_TRUE(status_of(page).contains(QStringLiteral("already backed up")))
        << status_of(page).toStdString();

    // A second folder, then the first unticked: it leaves the list and its row goes.
    click(music, Qt::Checked);
    EXPECT_EQ(listed(page), (std::vector<std::string>{"/home/ann/Music", "/home/ann/Pictures"}));
    click(pictures, Qt::Unchecked);
    EXPECT_EQ(listed(page), std::vector<std::string>{"/home/ann/Music"});
    EXPECT_EQ(rows(page), 1);
    EXPECT_EQ(state(year), int(Qt::Unchecked));

    // Reopened on the list: its folder ticked, the other not, though the rows are new.
    ASSERT_TRUE(m->update(top.get(), nullptr, nullptr));
    ASSERT_TRUE(browser->set_listed(page->listed_paths()));
    EXPECT_EQ(state(m->index(1, 0)), int(Qt::Checked));
    EXPECT_EQ(state(m->index(0, 0)), int(Qt::Unchecked));
}

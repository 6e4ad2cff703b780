// The scan page without a group daemon: its result rows completed from the walk's folders, the
// rows it refuses, a scan whose lists are missing, and a page destroyed while its walk runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <memory>
#include <string>

#include "page_paths.h"
#include "ScanPage.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_gBackupWScan.h"
#include "yb_gGBfs.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using List = yb_list_ptr;

// An empty string leaves DIRNAME off the row altogether instead of storing an empty value, which
// is how the "no DIRNAME" case below is made. The returned pointer owns the list, so callers lend
// it out with get().
List folders(std::initializer_list<std::string> dirnames) {
    List l(yb_list_newlist());
    for (const std::string& d : dirnames) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        if (!d.empty()) yb_list_addprop(e, "DIRNAME", d.c_str());
        yb_list_addprop(e, "NBFILES", "1");
    }
    return l;
}

// The page is looked up by its object name and belongs to the window, so the pointer is good only
// while that window lives; it is null when no such child exists.
ScanPage* scan_page(yb_gBackupWScan& window) {
    return window.findChild<ScanPage*>(QString::fromLatin1(page_path::scan));
}

// The type lists of the stand-in's defaults.
void give_lists(ScanPage* page) {
    yb_list* types = yb_list_newlist();
    yb_list* exts = yb_list_newlist();
    // Each row gives TYPENAME, POWER and FILETYPEID. The filter of 7 set below is the sum of two
    // raised to each POWER: 1 + 2 + 4.
    const char* rows[][3] = {{"Audio", "0", "1"}, {"Video", "1", "2"}, {"Photo", "2", "3"}};
    for (auto& r : rows) {
        yb_elem* t = yb_list_addelem(types, nullptr);
        yb_list_addprop(t, "TYPENAME", r[0]);
        yb_list_addprop(t, "POWER", r[1]);
        yb_list_addprop(t, "FILETYPEID", r[2]);
        yb_elem* x = yb_list_addelem(exts, nullptr);
        // The shared FILETYPEID ties an extension to its type. All three types get "jpg", the
        // ending of the files written for the walk test.
        yb_list_addprop(x, "FILETYPEID", r[2]);
        yb_list_addprop(x, "EXT", "jpg");
    }
    // start_scan() refuses to run without these lists, so this has to come before it. Both are
    // handed over as raw pointers and not freed here.
    page->criteria.filter = 7;
    page->criteria.filetype_list = types;
    page->criteria.extension_list = exts;
}

}  // namespace

TEST(ScanPage, ResultRowsAreCompletedFolders) {
    kt::TempDir t;
    kt::mkdirs(t / "a/photos");
    yb_gBackupWScan window(nullptr, QStringLiteral("scan"), false);
    ScanPage* page = scan_page(window);
    ASSERT_NE(page, nullptr);
    // The folder has to exist on disk, since a missing one makes the update fail. The page writes
    // the completed properties into this same list, so they are read back from its first element
    // afterwards.
    List l = folders({t / "a/photos"});
    ASSERT_TRUE(page->update_cpnt_list(l.get()));
    yb_elem* e = l->phead;
    EXPECT_STREQ(yb_list_getprop(e, "CPNT_DISP"), "photos");
    EXPECT_STREQ(yb_list_getprop(e, "CPNT_NAME"), "photos");
    EXPECT_EQ(std::string(yb_list_getprop(e, "CPNT_DIR")), t / "a");
    EXPECT_STREQ(yb_list_getprop(e, "CPNT_TYPE"), "D");
    EXPECT_STREQ(yb_list_getprop(e, "TYPE_STR"), "File folder");
    EXPECT_NE(yb_list_getprop(e, "CPNT_MTIME"), nullptr);
    EXPECT_NE(yb_list_getprop(e, "CPNT_SIZE"), nullptr);
    // The Size column of the root rows stays empty.
    EXPECT_EQ(yb_list_getprop(e, "SIZE_STR"), nullptr);
    EXPECT_EQ(page->pgb_browser->get_model()->rowCount(), 1);
    EXPECT_TRUE(page->pgb_browser->isEnabled());
}

TEST(ScanPage, RowThatCannotBeCompletedEmptiesTheList) {
    kt::TempDir t;
    kt::mkdirs(t / "kept");
    const std::string overlong = "/" + std::string(2100, 'd');
    const struct {
        const char* what;
        std::string dirname;
    } cases[] = {
        {"no DIRNAME", ""},
        {"folder removed since the walk", t / "gone"},
        {"path over 2047 bytes", overlong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        yb_gBackupWScan window(nullptr, QStringLiteral("scan"), false);
        ScanPage* page = scan_page(window);
        List good = folders({t / "kept"});
        // A good list goes in first, so that the zero rows and the disabled browser seen after the
        // failure show that earlier content was cleared, not merely never filled.
        ASSERT_TRUE(page->update_cpnt_list(good.get()));
        // The valid folder comes before the bad one, so the failure strikes with one row already
        // completed.
        List l = folders({t / "kept", c.dirname});
        EXPECT_FALSE(page->update_cpnt_list(l.get()));
        EXPECT_EQ(page->pgb_browser->get_model()->rowCount(), 0);
        EXPECT_FALSE(page->pgb_browser->isEnabled());
        // The row completed before the failure keeps its properties.
        EXPECT_STREQ(yb_list_getprop(l->phead, "CPNT_TYPE"), "D");
    }
    yb_gBackupWScan window(nullptr, QStringLiteral("scan"), false);
    EXPECT_FALSE(scan_page(window)->update_cpnt_list(nullptr));
}

TEST(ScanPage, NoScanWithoutBothLists) {
    yb_gBackupWScan window(nullptr, QStringLiteral("scan"), false);
    ScanPage* page = scan_page(window);
    // The spy is attached before the refused start, so a count of zero proves that no scan was
    // announced.
    QSignalSpy started(page, &ScanPage::scanStarted);
    EXPECT_FALSE(page->start_scan());
    EXPECT_FALSE(page->scanning());
    EXPECT_FALSE(page->pgb_browser->isEnabled());
    EXPECT_FALSE(page->stop_scan());
    EXPECT_FALSE(page->cancel_all());
    EXPECT_EQ(started.count(), 0);
}

TEST(ScanPage, ScanEndsAndPageGoesWhileAWalkRuns) {
    kt::TempDir t;
    for (int d = 0; d < 4; ++d) {
        const std::string dir = t / ("d" + std::to_string(d));
        kt::mkdirs(dir);
        // The folders get 50, 100, 150 and 200 files, 500 in all.
        for (int f = 0; f < 50 * (d + 1); ++f) kt::write_file(dir + "/f" + std::to_string(f) + ".jpg", "x");
    }
    // Points the walk at the temporary folder, so it has to be set before start_scan();
    // search_path() is checked against it once the scan has ended.
    ASSERT_TRUE(setpref("KELNO_SCAN_MACHINE_ROOT", t.path().c_str()));
    {
        yb_gBackupWScan window(nullptr, QStringLiteral("scan"), false);
        ScanPage* page = scan_page(window);
        give_lists(page);
        QSignalSpy ended(page, &ScanPage::scanEnded);
        ASSERT_TRUE(page->start_scan());
        EXPECT_TRUE(page->scanning());
        // A second start while the first runs is refused.
        EXPECT_FALSE(page->start_scan());
        // Waiting runs the event loop, which lets the page report its end; it gives up after 30
        // seconds.
        ASSERT_TRUE(ended.wait(30000));
        EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
        EXPECT_GE(ended.at(0).at(1).toInt(), 1);
        EXPECT_FALSE(page->scanning());
        EXPECT_EQ(page->search_path(), t.path());
    }
    {
        // Destroyed at once: the walk is stopped and waited for, nothing leaks.
        yb_gBackupWScan window(nullptr, QStringLiteral("scan"), false);
        ScanPage* page = scan_page(window);
        give_lists(page);
        // The scope closes straight after the start, with no event processed in between, so the
        // page is destroyed before it can handle the end of its walk.
        ASSERT_TRUE(page->start_scan());
    }
    // The preference outlives the windows, so it is cleared to keep later tests off this test's
    // folder.
    unsetpref("KELNO_SCAN_MACHINE_ROOT");
}

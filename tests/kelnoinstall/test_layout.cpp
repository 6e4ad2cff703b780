// Panels of the backup and installation windows at their default sizes, in English and in
// French: every text shown whole, none cut by what holds it (the window included), none drawn
// over another. The "My backup" done panel used to hide its second sentence and its link; the
// new-restore wizard's second step clipped its folder row and its Browse button; the rebuild
// key page with its new-key box scrolled by a few pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTranslator>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "BWBrowsePage.h"
#include "RNewPage.h"
#include "ReconstKey.h"
#include "install_start.h"
#include "layout_check.h"
#include "userkey.h"
#include "yb_gBackupWPages.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGroupBox.h"
#include "yb_gInstPages.h"
#include "yb_gLineEdit.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

// The interface's language for one test: the translators of the locale, removed at its end.
struct Language {
    explicit Language(const char* locale) : t(ginstall_translators(QString::fromLatin1(locale))) {}
    ~Language() {
        for (auto& x : t) QCoreApplication::removeTranslator(x.get());
        // English again, dates included, for whatever runs next.
        for (auto& x : ginstall_translators(QStringLiteral("en_US")))
            QCoreApplication::removeTranslator(x.get());
    }
    std::array<std::unique_ptr<QTranslator>, 3> t;
};

void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

std::string lines(const std::vector<std::string>& faults) {
    std::string out;
    for (const auto& f : faults) out += "\n  " + f;
    return out;
}

// The backup window at its default size, shown, with the page opened.
template <class Page>
struct Window {
    explicit Window(const char* path) {
        win = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
        page = win->findChild<Page*>(QString::fromLatin1(path));
        win->show();
        page->open_page(path, nullptr, 1);
        settle();
    }
    std::unique_ptr<yb_gBackupWPages> win;
    Page* page = nullptr;
};

class Layout : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Layout, MyBackupDonePanelShowsItsWholeText) {
    Language language(GetParam());
    Window<BWBrowsePage> w(page_path::browse);
    ASSERT_NE(w.page, nullptr);
    ASSERT_TRUE(w.page->display_done_panel());
    settle();
    EXPECT_EQ(w.win->size(), QSize(600, 660));
    ASSERT_TRUE(w.page->done_panel->isVisible());
    const auto faults = layout_check::faults(w.page->psb_selbox);
    EXPECT_TRUE(faults.empty()) << lines(faults);
}

TEST_P(Layout, NewRestoreSecondStepShowsEveryRowWhole) {
    Language language(GetParam());
    Window<RNewPage> w(page_path::newrst);
    ASSERT_NE(w.page, nullptr);
    ASSERT_TRUE(w.page->display_new_panel());
    w.page->ple_n_path->set_text("/home/someone/restored files of the trip");
    settle();
    EXPECT_EQ(w.win->size(), QSize(600, 660));
    ASSERT_TRUE(w.page->pp_new->isVisible());
    const auto faults = layout_check::faults(w.page->psb_selbox);
    EXPECT_TRUE(faults.empty()) << lines(faults);
}

// The whole page shown in its panel, no scroll bar needed.
std::string panel_faults(yb_gPanel* panel) {
    std::string out = lines(layout_check::faults(panel));
    if (panel->verticalScrollBar()->isVisible() || panel->horizontalScrollBar()->isVisible())
        out += "\n  the panel scrolls: its content needs " +
               std::to_string(panel->widget()->heightForWidth(panel->viewport()->width())) +
               " px of height, " + std::to_string(panel->viewport()->height()) + " shown";
    return out;
}

TEST_P(Layout, RebuildKeyPageFitsWithItsNewKeyRoad) {
    Language language(GetParam());
    // The page posts nothing without the main daemon's id: the host's record comes from here.
    struct NoDaemon {
        uint32_t saved = yb_gDorv::get_daemon_hostid();
        NoDaemon() { yb_gDorv::set_daemon_hostid(0); }
        ~NoDaemon() { yb_gDorv::set_daemon_hostid(saved); }
    } no_daemon;
    {
        auto win = std::make_unique<yb_gInstPages>(nullptr, QStringLiteral("install"), true);
        auto* key = win->findChild<ReconstKey*>(QString::fromLatin1(page_path::inst_key));
        ASSERT_NE(key, nullptr);
        key->open_page(page_path::inst_key, nullptr, 1);
        settle();
        EXPECT_EQ(win->size(), QSize(400, 500));

        // A host record whose reference no key here proves: the pass phrase row, the new-key
        // box and the status that asks for the pass phrase.
        const unsigned char other[16] = {0x5a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        char* ref = key_reference_hex(other);
        ASSERT_NE(ref, nullptr);
        yb_list_ptr host(yb_list_newlist());
        yb_list_addlprop(host.get(), "ENCRYPTREF", ref);
        yb_free(ref);
        EXPECT_FALSE(key->check_local_key(host.get()));
        settle();
        ASSERT_TRUE(key->pgb_new->isVisible());
        ASSERT_TRUE(key->ple_phrase->isVisible());
        EXPECT_EQ(panel_faults(key->pp_main), "") << "asking for the pass phrase";

        // Next without a key: the roads to one, the longest status of the page.
        EXPECT_FALSE(key->gui_event(nullptr, PAGE_BT_NEXT, nullptr));
        settle();
        EXPECT_EQ(key->ptb_status->text(), key->key_road_text());
        EXPECT_EQ(panel_faults(key->pp_main), "") << "telling the roads to a key";

        // A new key refused: the two pass phrases differ.
        key->ple_new->setText(QStringLiteral("a new pass phrase"));
        key->ple_newconf->setText(QStringLiteral("two different words"));
        EXPECT_FALSE(key->create_new_key());
        settle();
        EXPECT_EQ(panel_faults(key->pp_main), "") << "refusing two different pass phrases";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, Layout, ::testing::Values("en_US", "fr_FR"));

// Panels of the backup window at its default size, in English and in French: every text shown
// whole, none cut by what holds it (the window included), none drawn over another. The "My
// backup" done panel used to hide its second sentence and its link; the new-restore wizard's
// second step clipped its folder row and its Browse button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTranslator>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BWBrowsePage.h"
#include "RNewPage.h"
#include "install_start.h"
#include "layout_check.h"
#include "yb_gBackupWPages.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"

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
    Window<BWBrowsePage> w("backup_backupmain_browse");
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
    Window<RNewPage> w("backup_backupmain_newrst");
    ASSERT_NE(w.page, nullptr);
    ASSERT_TRUE(w.page->display_new_panel());
    w.page->ple_n_path->set_text("/home/someone/restored files of the trip");
    settle();
    EXPECT_EQ(w.win->size(), QSize(600, 660));
    ASSERT_TRUE(w.page->pp_new->isVisible());
    const auto faults = layout_check::faults(w.page->psb_selbox);
    EXPECT_TRUE(faults.empty()) << lines(faults);
}

INSTANTIATE_TEST_SUITE_P(Languages, Layout, ::testing::Values("en_US", "fr_FR"));

// The new-machine page's form on its expert face, without a network: the capacity syntax and
// its units (a 64-bit product; the last valid capacity kept and written back at the next
// opening), the pass phrase confirmation and the safe-form limits checked at Start.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

#include "InstIntro.h"
#include "InstNew.h"
#include "yb_gLineEdit.h"

namespace {

std::unique_ptr<InstNew> expert_page() {
    InstIntro::oneshot = false;
    auto page = std::make_unique<InstNew>(nullptr, QStringLiteral("new"), 0x43);
    page->create_default_content();
    page->init_page();
    return page;
}

TEST(InstNewForm, CapacityUnitsAndErrors) {
    auto page = expert_page();
    EXPECT_EQ(page->ple_capacity->text().simplified(), QStringLiteral("1 GB"));
    const struct {
        const char* text;
        int ok;
        long long bytes;
    } kCases[] = {
        {"35 GB", 1, 37580963840LL}, {"9999 MB", 1, 10484711424LL}, {"2 KB", 1, 2048},
        {"5 GX", 1, 5368709120LL},   {"5 TB", 0, 5368709120LL},     {"35", 0, 5368709120LL},
        {"", 0, 5368709120LL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        page->ple_capacity->setInputMask(QString());
        page->ple_capacity->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(page->check_storage(), c.ok);
        EXPECT_EQ(page->capacity, c.bytes);
    }
    // A reopening writes the last valid capacity back.
    page->init_page();
    EXPECT_EQ(page->ple_capacity->text().simplified(), QStringLiteral("5 GB"));
}

TEST(InstNewForm, PassPhraseAndFolderChecks) {
    auto page = expert_page();
    EXPECT_EQ(page->ple_crypt->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page->ple_conf->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page->check_key(), 1) << "both empty";
    page->ple_crypt->setText(QStringLiteral("abc"));
    EXPECT_EQ(page->check_key(), 0) << "one given";
    page->ple_conf->setText(QStringLiteral("abc"));
    EXPECT_EQ(page->check_key(), 1);
    EXPECT_EQ(page->check_limits(), 1) << "the default folder is absolute";
    page->ple_storage->setText(QStringLiteral("rel/x"));
    EXPECT_EQ(page->check_limits(), 0);
    page->ple_storage->setText(QString());
    EXPECT_EQ(page->check_limits(), 0);
    page->ple_storage->setText(QStringLiteral("/abs"));
    const QString longest(1023, QLatin1Char('p'));
    page->ple_crypt->setText(longest);
    EXPECT_EQ(page->check_limits(), 1);
    page->ple_crypt->setText(longest + QStringLiteral("p"));
    EXPECT_EQ(page->check_limits(), 0);
}

}  // namespace

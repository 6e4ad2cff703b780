// The translators of the main program: a French locale finds the _fr files of the bundle
// (ours and Qt's own); another locale keeps the English texts. Dates follow the language the
// texts are shown in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTranslator>

#include "install_start.h"
#include "yb_gDateTime.h"

namespace {

void remove(std::array<std::unique_ptr<QTranslator>, 3>& translators) {
    for (auto& t : translators) QCoreApplication::removeTranslator(t.get());
}

}  // namespace

TEST(Translations, FrenchLocaleFallsBackToTheFrenchFiles) {
    auto translators = ginstall_translators(QStringLiteral("fr_FR"));
    for (auto& t : translators) EXPECT_FALSE(t->isEmpty());
    EXPECT_EQ(QCoreApplication::translate("yb_gServiceBar", "Backup"), QStringLiteral("Sauvegarde"));
    EXPECT_EQ(QCoreApplication::translate("yb_gServiceBar", "Quit"), QStringLiteral("Quitter"));
    EXPECT_EQ(QCoreApplication::translate("yb_gPage", "Cancel"), QStringLiteral("Annuler"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    // The pages' own texts, and a criteria widget's text made in the page's context.
    EXPECT_EQ(QCoreApplication::translate("ScanPage", "Start scan"), QStringLiteral("Lancer l'analyse"));
    EXPECT_EQ(QCoreApplication::translate("BWBrowsePage", "File types:"),
              QStringLiteral("Types de fichiers :"));
    EXPECT_EQ(QCoreApplication::translate("yb_gViewList", "Loading..."),
              QStringLiteral("Chargement..."));
    const QDateTime when(QDate(2026, 12, 14), QTime(19, 54, 31));
    EXPECT_EQ(yb_gDateTime::interface_date(when), QString::fromUtf8("14 déc. 2026 19:54"));
    remove(translators);
}

TEST(Translations, OtherLocaleKeepsEnglish) {
    auto translators = ginstall_translators(QStringLiteral("de_DE"));
    for (auto& t : translators) EXPECT_TRUE(t->isEmpty());
    EXPECT_EQ(QCoreApplication::translate("yb_gServiceBar", "Backup"), QStringLiteral("Backup"));
    // The texts are English, so are the dates, whatever the machine's own language.
    const QDateTime when(QDate(2026, 12, 14), QTime(19, 54, 31));
    EXPECT_EQ(yb_gDateTime::interface_date(when), QStringLiteral("14 Dec 2026 7:54 pm"));
    remove(translators);
}

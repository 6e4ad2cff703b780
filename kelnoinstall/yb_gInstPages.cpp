/*
 * Builds the installation window from three PendingPage objects, wrong, intro and group, stacked
 * in that order on the main page; initWindow then takes the main page and the window is centred
 * last.
 */
#include "yb_gInstPages.h"

#include <QIcon>

#include "PendingPage.h"
#include "yb_gApplication.h"
#include "yb_gMainPage.h"
#include "yb_gStackedWidget.h"

yb_gInstPages::yb_gInstPages(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    auto* main = new yb_gMainPage(this, QStringLiteral("instmain"));
    for (const char* page : {"wrong", "intro", "group"})
        main->pages->addWidget(new PendingPage(main, QString::fromLatin1(page), 0x44));
    initWindow(main, nullptr);
    yb_gApplication::center_window(this);
}

yb_gInstPages::~yb_gInstPages() = default;

/*
 * Builds the backup window: the subscription page joins the main page's stack before initWindow
 * takes that main page, and the window is centred last, with its content in place.
 */
#include "yb_gBackupWPages.h"

#include <QIcon>

#include "SSPage.h"
#include "yb_gApplication.h"
#include "yb_gMainPage.h"
#include "yb_gStackedWidget.h"

yb_gBackupWPages::yb_gBackupWPages(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    auto* main = new yb_gMainPage(this, QStringLiteral("backupmain"));
    main->pages->addWidget(new SSPage(main, QStringLiteral("subscription"), 0x40));
    initWindow(main, nullptr);
    yb_gApplication::center_window(this);
}

yb_gBackupWPages::~yb_gBackupWPages() = default;

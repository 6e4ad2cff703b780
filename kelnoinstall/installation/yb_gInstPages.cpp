/*
 * Builds the wizard window around a single main page. The page is created first because it sizes
 * the window, then handed to initWindow; centring comes last, as it depends on the size reached by
 * then.
 */
#include "yb_gInstPages.h"

#include <QIcon>

#include "InstMain.h"
#include "yb_gApplication.h"
#include "page_paths.h"
#include "yb_log.h"

yb_gInstPages::yb_gInstPages(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    YB_LOG_AS("yb_gInstPages::yb_gInstPages", 8, "Entering");
    setWindowTitle(tr("Install"));
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    // The introduction page sizes the window while it is built.
    auto* main = new InstMain(this, QString::fromLatin1(page_main::install));
    initWindow(main, nullptr);
    yb_gApplication::center_window(this);
    YB_LOG_AS("yb_gInstPages::yb_gInstPages", 8, "Normal end");
}

yb_gInstPages::~yb_gInstPages() = default;

#include "yb_gShareViewer.h"

#include <QIcon>

#include "SVMainPage.h"
#include "yb_log.h"

yb_gShareViewer::yb_gShareViewer(QWidget* parent, const QString& name, bool show)
    : yb_gWizardWindow(parent, name, show) {
    YB_LOG_AS("yb_gShareViewer::yb_gShareViewer", 8, "Entering");
    setWindowTitle(tr("Browse"));
    setWindowIcon(QIcon(QStringLiteral(":images/kelno_ico.png")));
    setContentsMargins(0, 0, 0, 0);
    initWindow(new SVMainPage(this, QStringLiteral("viewermain")), nullptr);
}

yb_gShareViewer::~yb_gShareViewer() = default;

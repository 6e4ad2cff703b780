/*
 * Adds the update page before the engine's first check; a failed check counts as nothing to
 * install, and update is only ever cleared here, so its starting value is the caller's.
 */
#include "GUMainPage.h"

#include <QCloseEvent>

#include "GUSelectionPage.h"
#include "update_engine.h"
#include "yb_gStackedWidget.h"
#include "yb_log.h"

GUMainPage::GUMainPage(QWidget* parent, const QString& name, bool* update)
    : yb_gMainPage(parent, name) {
    selection = new GUSelectionPage(this, QStringLiteral("selection"), YB_PAGE_NOMENU);
    pages->addWidget(selection);
    int pending = 0;
    if (package_check_1(&pending) && pending) {
        if (parent) parent->setVisible(true);
    } else if (update) {
        *update = false;
    }
}

void GUMainPage::closeEvent(QCloseEvent* event) {
    event->accept();
}

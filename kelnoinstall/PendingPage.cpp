/*
 * Shows a single label holding the page's object name in a vertical layout, then sets up the
 * page's buttons with setButtons.
 */
#include "PendingPage.h"

#include <QVBoxLayout>

#include "yb_gLabel.h"

PendingPage::PendingPage(QWidget* parent, const QString& name, int buttons)
    : yb_gPage(parent, name, buttons) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new yb_gLabel(this, QStringLiteral("pl_pending"),
                                    QStringLiteral("Not built yet: ") + objectName()));
    setButtons();
}

PendingPage::~PendingPage() = default;

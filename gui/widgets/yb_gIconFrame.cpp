/*
 * Sets up an icon list that fills the frame, lets it stand in for the frame in focus handling and
 * ties its current item to the parent's page switching.
 */
#include "yb_gIconFrame.h"

#include <QHBoxLayout>

#include "yb_gConnectRole.h"
#include "yb_gListWidget.h"
#include "yb_gPageSwitcher.h"
#include "yb_gWidget.h"

yb_gIconFrame::yb_gIconFrame(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gIconFrame::yb_gIconFrame", 3);
    iconsListWidget =
        new yb_gListWidget(this, QStringLiteral("iconsListWidget"), QListView::IconMode,
                           QListView::LeftToRight, QSize(68, 60), nullptr);
    // Leaves room for a single column: two icons of the full 68 pixels would already need 136.
    iconsListWidget->setFixedWidth(120);
    setFocusProxy(iconsListWidget);
    auto* layout = new QHBoxLayout();
    layout->addWidget(iconsListWidget);
    setLayout(layout);
    yb_gConnectRole(iconsListWidget, &QListWidget::currentItemChanged, parent,
                    &yb_gPageSwitcher::changePage);
}

yb_gIconFrame::~yb_gIconFrame() {
    yb_gWidgetTrace trace("yb_gIconFrame::~yb_gIconFrame", 3);
    // Deleting a child early is allowed in Qt: it leaves its parent's child list, so the base
    // destructor does not delete it again.
    delete iconsListWidget;
    iconsListWidget = nullptr;
}

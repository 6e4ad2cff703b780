/*
 * Builds a tool bar that composite pages fill, empty and place above their panels. A page adds its
 * buttons with add_tools, keeps the returned actions, and calls lay_out_page once to get the grid
 * for the rest of its content. Emptying hides the child widgets first and then removes the
 * actions, so that the same widgets can be added again.
 */
#include "yb_gToolBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "yb_gWidget.h"
#include "yb_log.h"

yb_gToolBar::yb_gToolBar(QWidget* parent, const QString& name) : QToolBar(parent) {
    yb_gWidgetTrace trace("yb_gToolBar::yb_gToolBar", 3);
    yb_gWidget_init(this, name);
    // Must follow yb_gWidget_init, which sets another policy. Ignored lets a layout make the bar
    // narrower than its buttons need, so a long row does not widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

yb_gToolBar::~yb_gToolBar() {
    yb_gWidgetTrace trace("yb_gToolBar::~yb_gToolBar", 3);
    YB_LOG_AS("yb_gToolBar::~yb_gToolBar", 3, "Name: %s", objectName().toUtf8().constData());
}

void yb_gToolBar::enable(bool on) {
    yb_gWidgetTrace trace("yb_gToolBar::enable", 3);
    setEnabled(on);
}

void yb_gToolBar::clear() {
    yb_gWidgetTrace trace("yb_gToolBar::clear", 3);
    // A copy of the list, since removing the actions below changes the bar's children.
    const QObjectList kids = children();
    // Guarded pointers turn null if a widget is deleted while the actions are removed.
    QList<QPointer<QWidget>> hidden;
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        if (!(*it)->isWidgetType()) continue;
        auto* w = static_cast<QWidget*>(*it);
        // Qt's own parts, such as the extension button, carry these names and must remain under
        // Qt's control.
        if (w->objectName().startsWith(QLatin1String("qt_"))) continue;
        YB_LOG_AS("yb_gToolBar::clear", 3, "Object is %s", w->objectName().toUtf8().constData());
        w->setVisible(false);
        hidden.append(w);
    }
    QToolBar::clear();
    // Removing a widget's action takes the widget off the bar (no parent); it stays the bar's.
    for (const QPointer<QWidget>& w : hidden)
        if (w && w->parent() != this) w->setParent(this);
}

QWidget* yb_gToolBar::getParentPage() {
    yb_gWidgetTrace trace("yb_gToolBar::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gPage"});
}

std::vector<QAction*> yb_gToolBar::add_tools(std::initializer_list<QToolButton*> buttons) {
    std::vector<QAction*> actions;
    for (QToolButton* b : buttons) {
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // A widget inside a QToolBar is shown or hidden through its action, which is why the
        // caller gets the actions back.
        actions.push_back(addWidget(b));
    }
    return actions;
}

QGridLayout* yb_gToolBar::lay_out_page(QWidget* page, std::initializer_list<QWidget*> panels,
                                       int centre) {
    // The page must not have a layout yet, as a widget accepts just one.
    auto* grid = new QGridLayout(page);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    if (centre >= 0) {
        auto* column = new QVBoxLayout;
        column->addStretch(centre);
        column->addWidget(this);
        column->addStretch(centre);
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(0, 0, 0, 0);
        bar->setSpacing(0);
        bar->addLayout(column);
        grid->addLayout(bar, 0, 0);
    } else {
        grid->addWidget(this, 0, 0);
    }
    // All panels share one cell and lie over each other, so the page should have one of them
    // visible at a time.
    for (QWidget* panel : panels) grid->addWidget(panel, 1, 0);
    // Row 0 keeps stretch 0, so spare height goes to the panels.
    grid->setRowStretch(1, 10);
    return grid;
}

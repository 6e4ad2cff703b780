/*
 * Stacks a tool bar, a scroll area and a set of button bars, and switches the widget shown in the
 * middle. set_central_widget hides the widget it leaves and pushes it, with its button bar and
 * states, onto four parallel lists; set_previous_widget pulls the newest entry and restores it.
 * One index describes one level in all four lists, so they must grow and shrink together. The
 * buttonbar field is replaced on each push and pull, so buttons for a new widget are added after
 * the switch, as show_panel does.
 */
#include "yb_gSelBox.h"

#include <QFocusEvent>
#include <QFont>
#include <QToolButton>

#include "yb_gButtonBar.h"
#include "yb_gFocus.h"
#include "yb_gScrollArea.h"
#include "yb_gToolBar.h"
#include "yb_gWidget.h"
#include "yb_log.h"

namespace {
const int kLevels = 4;
const char kBottomBarStyle[] =
    "yb_gButtonBar { border-top: 1px outset grey; border-left: 0px outset grey; border-right: "
    "0px outset grey; border-bottom: 0px outset grey; background-color: grey;}";
}  // namespace

yb_gSelBox::yb_gSelBox(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gSelBox::yb_gSelBox", 3);
    yb_gWidget_init(this, name);

    auto* base = new QFrame(this, Qt::WindowFlags());
    base->setObjectName(QStringLiteral("_widget_base"));
    base->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    toolbar = new yb_gToolBar(base, QStringLiteral("internal_toolbar"));
    scrollarea = new yb_gScrollArea(base, QStringLiteral("internal_scrollarea"));
    buttonbar = new_bar(base, QStringLiteral("internal_buttonbar"));
    // Made without a parent; adding it to the layout below hands it to base. The explicit hide
    // keeps the bottom area closed when the box itself is shown, until buttonbar_show(true).
    barstack = new QStackedWidget;
    barstack->hide();
    barstack->addWidget(buttonbar);
    barstack->setCurrentWidget(buttonbar);
    toolbar->setIconSize(QSize(14, 14));
    toolbar->setStyleSheet(QStringLiteral(
        "yb_gToolBar { border-bottom: 1px groove lightgrey; background-color: palette(window);}"));
    scrollarea->setStyleSheet(QStringLiteral(
        ".yb_gScrollArea { background-color: palette(Base); border-left: 1px outset "
        "palette(higlight);border-right: 1px outset palette(higlight);}"));
    auto* stack = new QVBoxLayout(base);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(toolbar, 0);
    // The stretch of 10 against 0 gives spare height to the scroll area, so both bars keep their
    // own height.
    stack->addWidget(scrollarea, 10);
    stack->addWidget(barstack, 0);
    base->setStyleSheet(QStringLiteral("QWidget#_widget_base { background-color: palette(Base)}"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(base, 0);

    inner = new QWidget(scrollarea, Qt::WindowFlags());
    // Central widgets gather in this one column and stay there when left; hiding them is what
    // makes one visible at a time.
    column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    inner->setStyleSheet(
        QStringLiteral(".QWidget { background-color: transparent; border: 0x solid paletter(window)}"));
    scrollarea->setWidget(inner);
}

yb_gSelBox::~yb_gSelBox() {
    yb_gWidgetTrace trace("yb_gSelBox::~yb_gSelBox", 3);
    // takeWidget hands inner back without a parent, so deleting the scroll area spares it and the
    // destructor must delete it itself, last, together with the central widgets that are its
    // children.
    if (scrollarea) {
        scrollarea->takeWidget();
        delete scrollarea;
    }
    // The bars' widgets are their children and go with them: emptying the bars first would
    // only move those widgets about while the window may be half destroyed.
    delete toolbar;
    delete buttonbar;
    clear_central_widget();
    delete inner;
}

yb_gButtonBar* yb_gSelBox::new_bar(QWidget* parent, const QString& name) {
    auto* bar = new yb_gButtonBar(parent, name);
    bar->setIconSize(QSize(14, 14));
    bar->setStyleSheet(QString::fromLatin1(kBottomBarStyle));
    return bar;
}

void yb_gSelBox::retire(yb_gButtonBar* bar) {
    if (!bar) return;
    bar->clear();
    barstack->removeWidget(bar);
}

// Removes one level from all four lists at the same index; i must be a valid index. The bar is
// taken out of its list before it is retired, so no later pull can bring it back.
void yb_gSelBox::drop_level(int i) {
    saved_widgets_.removeAt(i);
    saved_toolbar_.removeAt(i);
    saved_bararea_.removeAt(i);
    retire(saved_bars_.takeAt(i));
}

bool yb_gSelBox::set_central_widget(QWidget* widget) {
    yb_gWidgetTrace trace("yb_gSelBox::set_central_widget", 5);
    if (!widget) return true;
    // Tested before the shortcut below, so a central widget that clear_central_widget took out of
    // the column is put back. A widget shown twice is added once: showing A, B, then A again saves
    // A and B while the column still holds two items.
    if (column->indexOf(widget) < 0) column->addWidget(widget, 0);
    if (widget == central) return true;
    // The states are read before a caller such as show_panel changes them, so they belong to the
    // widget being left. The first widget saves nothing and keeps the bar built by the
    // constructor.
    if (central) {
        central->hide();
        push(central, toolbar->isEnabled(), buttonbar->isVisible());
    }
    central = widget;
    widget->show();
    // Focus given to the box now lands on the shown widget.
    setFocusProxy(widget);
    updateGeometry();
    return true;
}

// Purges dead levels from the end down to 0, so that a removal does not shift an index still to be
// tested. With saved levels A, destroyed, C, destroyed, the loop drops 3 and then 1, and C is the
// one pulled.
bool yb_gSelBox::set_previous_widget() {
    yb_gWidgetTrace trace("yb_gSelBox::set_previous_widget", 5);
    // Levels whose widget was destroyed meanwhile cannot be shown again.
    for (int i = int(saved_widgets_.count()) - 1; i >= 0; --i)
        if (saved_widgets_[i].isNull()) drop_level(i);
    bool toolbar_on = true, bar_shown = false;
    QWidget* widget = pull(&toolbar_on, &bar_shown);
    if (!widget) return false;
    // Hide comes before show because the two can be the same widget: after A, B, A with B
    // destroyed, the level pulled is A itself.
    if (central) central->hide();
    central = widget;
    widget->show();
    setFocusProxy(widget);
    toolbar_enable(toolbar_on);
    buttonbar_show(bar_shown);
    updateGeometry();
    return true;
}

bool yb_gSelBox::push(QWidget* widget, bool toolbarEnabled, bool buttonBarVisible) {
    yb_gWidgetTrace trace("yb_gSelBox::push", 5);
    if (!widget) return false;
    // With four levels saved, a fifth push first drops index 0 and then appends, so the count
    // stays at four and the way back to the oldest widget is lost.
    if (saved_widgets_.count() >= kLevels) {
        YB_LOG_AS("yb_gSelBox::push", 5, "Have to clean stack to keep a 4 level only");
        drop_level(0);
    }
    saved_widgets_.append(widget);
    saved_toolbar_.append(toolbarEnabled);
    saved_bararea_.append(buttonBarVisible);
    saved_bars_.append(buttonbar);
    // The box is only its first parent; adding the bar to barstack moves it there. The bar being
    // left stays in the stack, out of sight, with its buttons in place for pull.
    buttonbar = new_bar(this, QStringLiteral("internal_buttonbar"));
    barstack->addWidget(buttonbar);
    barstack->setCurrentWidget(buttonbar);
    return true;
}

QWidget* yb_gSelBox::pull(bool* toolbarEnabled, bool* buttonBarVisible) {
    yb_gWidgetTrace trace("yb_gSelBox::pull", 5);
    // Checked before anything is taken, so a null argument leaves the history whole.
    if (saved_widgets_.isEmpty() || !toolbarEnabled || !buttonBarVisible) return nullptr;
    QWidget* widget = saved_widgets_.takeLast();
    *toolbarEnabled = saved_toolbar_.takeLast();
    *buttonBarVisible = saved_bararea_.takeLast();
    yb_gButtonBar* back = saved_bars_.takeLast();
    // Retired while buttonbar still points to it; the next line overwrites that pointer with the
    // saved bar.
    retire(buttonbar);
    buttonbar = back;
    barstack->setCurrentWidget(back);
    return widget;
}

// Neither hides the widgets nor resets central: they remain children of inner, which still deletes
// them.
bool yb_gSelBox::clear_central_widget() {
    yb_gWidgetTrace trace("yb_gSelBox::clear_central_widget", 5);
    while (QLayoutItem* item = column->takeAt(0)) delete item;  // the wrapper, not the widget
    return true;
}

QAction* yb_gSelBox::toolbar_add_widget(QWidget* widget) {
    yb_gWidgetTrace trace("yb_gSelBox::toolbar_add_widget", 5);
    if (!widget) return nullptr;
    // The name test guards the static_cast, so the class of that name must derive from
    // QToolButton.
    if (widget->inherits("yb_gToolButton"))
        static_cast<QToolButton*>(widget)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont font = widget->font();
    font.setPointSize(9);
    widget->setFont(font);
    return toolbar->addWidget(widget);
}

bool yb_gSelBox::toolbar_add_separator() {
    toolbar->addSeparator();
    return true;
}

bool yb_gSelBox::toolbar_enable(bool enable) {
    toolbar->enable(enable);
    return true;
}

bool yb_gSelBox::toolbar_show(bool show) {
    toolbar->setVisible(show);
    return true;
}

bool yb_gSelBox::buttonbar_add_widget(QWidget* widget, bool visible) {
    yb_gWidgetTrace trace("yb_gSelBox::buttonbar_add_widget", 5);
    if (!widget) return false;
    auto* button = qobject_cast<QToolButton*>(widget);
    if (button) button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* action = buttonbar->addWidget(widget);
    if (!action) return false;
    // Visibility is set on the bar's action, not on the widget itself.
    action->setVisible(visible);
    if (button) button->setAutoRaise(false);
    return true;
}

bool yb_gSelBox::buttonbar_add_spacer() { return buttonbar->add_spacer(); }

bool yb_gSelBox::buttonbar_clear() {
    buttonbar->clear();
    return true;
}

bool yb_gSelBox::buttonbar_show(bool show) {
    // Hides the stack, not the bar, so the choice carries over to the next bar until it is
    // changed.
    barstack->setVisible(show);
    if (!show) updateGeometry();
    return true;
}

// The switch must come first: it saves the old widget's bar and states before they are altered
// here. Clearing afterwards matters when panel is already central, since no new bar is then
// started and the old buttons would pile up.
bool yb_gSelBox::show_panel(QWidget* panel, std::initializer_list<QWidget*> buttons,
                            bool bar_shown, bool toolbar_enabled) {
    set_central_widget(panel);
    buttonbar_clear();
    buttonbar_add_spacer();
    for (QWidget* button : buttons)
        if (button) buttonbar_add_widget(button, true);
    buttonbar_show(bar_shown);
    toolbar_enable(toolbar_enabled);
    return true;
}

QSize yb_gSelBox::used_size() { return central ? central->size() : QSize(0, 0); }

QWidget* yb_gSelBox::getParentPage() {
    YB_LOG_AS("yb_gSelBox::getParentPage", 7, "Entering");
    return yb_gWidget_host(this, {"yb_gPage"});
}

void yb_gSelBox::focusInEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gSelBox::focusInEvent", 3);
    // The callback steps to the previous child after Shift+Tab and to the next one for any other
    // reason.
    yb_gFocus_in(this, event, "yb_gSelBox", [this, event] {
        return focusNextPrevChild(event->reason() != Qt::BacktabFocusReason);
    });
}

void yb_gSelBox::focusOutEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gSelBox::focusOutEvent", 3);
    yb_gFocus_out(this, event, "yb_gSelBox");
}

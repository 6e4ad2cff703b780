// The work area of most pages: a tool bar for the page's commands, a scrolling area showing one
// central widget at a time, and a bottom area for the button bar that goes with that widget.
// set_central_widget switches what it shows and saves the level it leaves (the widget, its
// button bar, whether the tool bar was enabled and whether the bar area was really visible);
// set_previous_widget goes back, at most four levels. The box sends no event of its own.
//
// The history holds guarded pointers: going back skips a level whose widget is gone. Every
// button bar the box builds lives, as a child of the bar stack, until the box goes.
#pragma once
#include <QAction>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <initializer_list>

#include "yb_gFrame.h"

class yb_gButtonBar;
class yb_gScrollArea;
class yb_gToolBar;

class yb_gSelBox : public yb_gFrame {
    Q_OBJECT
public:
    yb_gSelBox(QWidget* parent, const QString& name);
    ~yb_gSelBox() override;

    // Shows widget (made a child of the box's inner widget on first use), saving the level
    // left. True, also for null (nothing changes) and for the widget already shown.
    bool set_central_widget(QWidget* widget);
    // Shows the newest saved level whose widget still exists with its bar and states; false,
    // nothing changed, when there is none.
    bool set_previous_widget();
    // Saves a level (dropping the oldest beyond four) and starts a new empty button bar.
    bool push(QWidget* widget, bool toolbarEnabled, bool buttonBarVisible);
    // Takes back the newest level and its bar; null when there is none (or its widget is gone).
    QWidget* pull(bool* toolbarEnabled, bool* buttonBarVisible);
    // Takes every item out of the column; the widgets stay as they are. True.
    bool clear_central_widget();

    // Appends widget to the tool bar in a 9-point font (a yb_gToolButton with its text beside
    // the icon); the bar's action for it, null for a null widget.
    QAction* toolbar_add_widget(QWidget* widget);
    bool toolbar_add_separator();
    bool toolbar_enable(bool enable);
    bool toolbar_show(bool show);
    // Appends widget to the current button bar, hidden unless visible; tool buttons get their
    // text beside the icon and a frame. False for null or when the bar refuses it.
    bool buttonbar_add_widget(QWidget* widget, bool visible);
    bool buttonbar_add_spacer();
    bool buttonbar_clear();
    // Shows or hides the whole bottom area. True.
    bool buttonbar_show(bool show);
    // Shows panel (as set_central_widget) with a new button bar: a spacer, then the buttons in
    // order (null ones skipped), each visible; then shows the bottom area or not and enables
    // the tool bar or not. True.
    bool show_panel(QWidget* panel, std::initializer_list<QWidget*> buttons,
                    bool bar_shown = true, bool toolbar_enabled = false);
    // The central widget's size; (0, 0) without one.
    QSize used_size();
    QWidget* getParentPage();

    yb_gToolBar* toolbar = nullptr;
    yb_gScrollArea* scrollarea = nullptr;
    yb_gButtonBar* buttonbar = nullptr;  // the current one
    QStackedWidget* barstack = nullptr;
    QVBoxLayout* column = nullptr;
    QWidget* inner = nullptr;
    QPointer<QWidget> central;

protected Q_SLOTS:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    yb_gButtonBar* new_bar(QWidget* parent, const QString& name);
    // Empties a bar of a level left behind and takes it out of the stack (it stays alive).
    void retire(yb_gButtonBar* bar);
    void drop_level(int i);

    QList<QPointer<QWidget>> saved_widgets_;
    QList<yb_gButtonBar*> saved_bars_;
    QList<bool> saved_toolbar_;
    QList<bool> saved_bararea_;
};

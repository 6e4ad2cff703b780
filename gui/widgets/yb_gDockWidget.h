// The side panel of a top-level window. A page (the caller) lends it one widget at a time with
// a display mode; the GUI events of the controls inside that widget are handed to the caller
// as if the controls sat on the page. Without a lent widget the dock shows its default widget
// (in mode 1) when told to use it, and hides otherwise.
//
// Modes: 1 fixed width, no close, move or float; 2 closable; 3 closable, movable, floatable.
// Every widget ever shown stays in the dock (hidden when not current) and goes with it.
#pragma once
#include <QDockWidget>
#include <QPointer>
#include <QString>

class QVBoxLayout;

class yb_gDockWidget : public QDockWidget {
    Q_OBJECT
public:
    // Hidden until a widget is lent or it is shown.
    yb_gDockWidget(QWidget* parent, const QString& name, const QString& title);

    void enable(bool on);
    // Shows (and lays out again) or hides the dock. True.
    bool show_widget(bool show);
    bool set_caller(QObject* caller);
    // False for a mode other than 1 to 3, which changes nothing.
    bool set_mode(int mode);
    // Shows widget as the caller's, in mode; false for a null caller or widget (nothing
    // changes) and for an unknown mode (the widget is then current and the caller set, but
    // the dock is neither changed nor shown).
    bool set_widget(QObject* caller, QWidget* widget, int mode);
    // Hides the current widget, forgets it and its caller, docks a floating dock back, then
    // shows the default widget in mode 1 or hides the dock. True.
    bool unset_widget();
    // False for a null widget.
    bool set_widget_default(QWidget* widget);
    // Takes effect when the dock is next emptied or shown. True.
    bool use_widget_default(bool use);
    // Empties the dock (default widget or hidden) when no widget is lent. True.
    bool show_dockwidget();
    bool hide_dockwidget();
    // The caller when it is a yb_gPage, else null.
    QWidget* getParentPage();

    // At least 200 wide, 0 high.
    QSize minimumSizeHint() const override;

protected:
    // Relays a kind-2 GUI event to the caller and accepts it; without a caller, or for
    // another kind, refuses it so that it goes on up to the dock's parent.
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool use_default = false;
    QVBoxLayout* layout = nullptr;
    QWidget* content = nullptr;
    // Guarded: a page or widget destroyed while lent leaves no dangling pointer behind.
    QPointer<QWidget> current_widget;
    QPointer<QWidget> default_widget;
    QPointer<QObject> caller;
};

// The top-level window of the GUI programs: one main page in a central frame, a status bar
// below it and a dock at its right edge that pages may fill. It registers itself with the
// application object so that other windows find its objects by name. It ends the route of
// the GUI events addressed to the window: status messages go to its status bar (and are
// deleted there), every other kind-2 event to its gui_event. The user's closing of the window
// becomes a WINDOW_CLOSE question to the page shown; the program closes it with close_window.
// While masked it paints a dimmed picture of its main page, one widget staying usable.
// The main page sits in a scroll area, so that the window shrinks to any screen and scrolls
// what cannot shrink; each time it is shown the window is fitted inside its screen's work area.
#pragma once
#include <QMainWindow>
#include <QString>

class QGridLayout;
class QScrollArea;
class yb_gDockWidget;
class yb_gFrame;
class yb_gMainPage;
class yb_gStatusBar;

class yb_gWizardWindow : public QMainWindow {
    Q_OBJECT
public:
    // Named exactly name; hidden when show is false.
    yb_gWizardWindow(QWidget* parent, const QString& name, bool show);
    ~yb_gWizardWindow() override;

    // Frame, dock (with dockDefault as its default content when given), status bar; registers
    // the window with the application.
    void initWindow(yb_gMainPage* mainPage, QWidget* dockDefault);
    // Frame and dock only: no status bar, not registered.
    void initBasicWindow(yb_gMainPage* mainPage);

    // Every kind-2 GUI event addressed to the window but status messages; the base accepts.
    virtual bool gui_event(QObject* from, int code, QObject* arg);

    void close_window();
    // Closes every window and ends the program once none is left visible.
    void close_application();
    bool set_window_pseudo(const QString& pseudo);
    QString window_pseudo();
    bool set_window_mask(bool on);
    bool is_window_visible();
    bool show_window();
    bool hide_window();
    bool show_statusbar(bool on);
    bool init_dockwidget();
    bool set_dockwidget(QObject* caller, QWidget* widget, int mode);
    bool set_dockwidget_mode(int mode);
    bool set_dockwidget_default(QWidget* widget);
    bool use_dockwidget_default(bool on);
    bool unset_dockwidget();
    bool show_dockwidget(bool on);
    QObject* nameToObject(const QString& name);

    yb_gMainPage* mainPage = nullptr;
    yb_gFrame* mainFrame = nullptr;
    QScrollArea* mainScroll = nullptr;
    yb_gStatusBar* statusBar = nullptr;
    yb_gDockWidget* dockWidget = nullptr;
    bool masked = false;
    bool _toclose = false;

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The frame of the main page: the page in its scroll area in the first row of the grid.
    QGridLayout* page_grid(yb_gMainPage* page);
};

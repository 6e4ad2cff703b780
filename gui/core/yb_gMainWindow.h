// A classic application window: a navigator (a column of page icons) docked at the left that
// switches the pages of a central page frame, File, View, Goto and Help menus, a tool bar and
// a plain status bar. Its actions report to it as ACTION_CK; actions it does not own go to
// its gui_event.
#pragma once
#include <QMainWindow>
#include <QString>

#include "yb_gPageSwitcher.h"

class QListWidgetItem;
class QMenu;
class QToolBar;
class yb_gAction;
class yb_gDockWidget;
class yb_gIconFrame;
class yb_gPageFrame;

class yb_gMainWindow : public QMainWindow, public yb_gPageSwitcher {
    Q_OBJECT
public:
    yb_gMainWindow(QWidget* parent, const QString& name);
    ~yb_gMainWindow() override;

    // The navigator must have been built with the window as its parent.
    void initWindow(yb_gIconFrame* navigator, yb_gPageFrame* pages);
    void createActions();
    void createMenus();
    void createToolBars();
    void createStatusBar();
    void createDockWindows();
    // File, extra (when given), View, Goto, Help.
    void changeMenus(QMenu* extra);
    // Puts action at the head of the File, View or Help menu; other menus are left alone.
    void addToMenus(QMenu* menu, QAction* action);
    bool is_window_visible();
    bool show_window();
    bool hide_window();
    QObject* nameToObject(const QString& name);
    virtual bool gui_event(QObject* from, int code, QObject* arg);

    yb_gIconFrame* navigator = nullptr;
    yb_gPageFrame* pageFrame = nullptr;
    QMenu* fileMenu = nullptr;
    QMenu* viewMenu = nullptr;
    QMenu* gotoMenu = nullptr;
    QMenu* helpMenu = nullptr;
    bool menusBuilt = false;
    QToolBar* fileToolBar = nullptr;
    yb_gAction* aboutAct = nullptr;
    yb_gAction* quitAct = nullptr;
    yb_gAction* zone1Act = nullptr;
    yb_gAction* zone2Act = nullptr;
    yb_gAction* zone3Act = nullptr;
    yb_gAction* zone4Act = nullptr;
    yb_gDockWidget* dock = nullptr;

public Q_SLOTS:
    void changePage(QListWidgetItem* current, QListWidgetItem* previous) override;
    virtual void about();

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* event) override;

private Q_SLOTS:
    void toZone1();
    void toZone2();
    void toZone3();
    void toZone4();

private:
    void toRow(int row);
};

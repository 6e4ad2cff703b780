// The base of every page: one screen of a window, shown one at a time by the window's main
// page. A page gets a full object name (its page path), up to six standard buttons chosen by a
// mask and laid out in a row at its bottom, a target page per button, one entry point for
// every notification (gui_event) and the services that reach its window, its main page, the
// request dispatcher and the other windows.
//
// Routing: every GUI event that reaches the page becomes at most one gui_event call. A click on
// a standard button is posted back to the page as the button's code (PAGE_BT_NEXT ...) and,
// when gui_event accepts it, the main page switches to the button's target page.
#pragma once
#include <QSize>
#include <QString>
#include <QWidget>

#include <initializer_list>

#include "yb_gProgressHost.h"

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QMenu;
class QUrl;
class yb_gPushButton;
class yb_gViewBase;
struct yb_elem;
struct yb_list;

// Bits of the button mask.
enum {
    YB_PAGE_NEXT = 0x01,
    YB_PAGE_BACK = 0x02,
    YB_PAGE_CLOSE = 0x04,
    YB_PAGE_APPLY = 0x08,
    YB_PAGE_OK = 0x10,
    YB_PAGE_CANCEL = 0x20,
    YB_PAGE_NOMENU = 0x40,  // the page leaves the window's menus alone when shown
};

class yb_gPage : public QWidget, public yb_gProgressHost {
    Q_OBJECT
public:
    // Named parent's name, "_", name (name alone without a parent); its updatePage signals
    // are relayed to the parent's signals of the same signature.
    explicit yb_gPage(QWidget* parent = nullptr, const QString& name = QString(), int buttons = 0);
    ~yb_gPage() override;

    void initButtons();
    // Lays the buttons out in a row at the bottom of the page's layout (a grid or a vertical
    // box); nothing when the page has no layout yet.
    void setButtons();

    void nextEnabled(bool enable);
    void backEnabled(bool enable);
    void cancelEnabled(bool enable);
    void okEnabled(bool enable);
    void applyEnabled(bool enable);
    void closeEnabled(bool enable);
    void setNextPage(yb_gPage* page) { nextPage = page; }
    void setBackPage(yb_gPage* page) { backPage = page; }
    void setCancelPage(yb_gPage* page) { cancelPage = page; }
    void setOkPage(yb_gPage* page) { okPage = page; }
    void setApplyPage(yb_gPage* page) { applyPage = page; }
    void setClosePage(yb_gPage* page) { closePage = page; }
    void setNextFocus();
    void setBackFocus();
    void setCancelFocus();
    void setOkFocus();
    void setApplyFocus();
    void setCloseFocus();
    void set_focus(QWidget* w);
    // Opens the close button's target page when one is set.
    void close();
    // Has the main page open this page again with its life-cycle events. 1.
    int reload();
    // Hands menu to the menu bar of the page's window when it is a yb_gMainWindow.
    void createMenus(QMenu* menu);

    // Links of a label or text browser of the page that lead out of the program: opened by
    // open_link, never silently lost.
    void route_links(QWidget* label_or_browser);
    // Opens url in the desktop's web browser; when none opens it, the status bar says so and
    // names the address. True when opened.
    bool open_link(const QUrl& url);

    // The page's handler of every notification it accepts; the base accepts everything.
    virtual bool gui_event(QObject* from, int code, QObject* arg);

    // Window operations: 1 done, 0 failed (no window).
    int set_window_title(const QString& title);
    int set_window_title_pchar(const char* title);
    int set_window_size(int width, int height);
    QSize get_window_size();
    int move_center_window();
    int move_rightdown_window(QWidget* w);
    int move_rightnext_window(QWidget* w);
    int move_midright_window(QWidget* w);
    void close_window();
    void close_application();

    // Dock operations of a yb_gWizardWindow: 1 done, 0 failed.
    int use_window_dockwidget_default(bool use);
    int set_window_dockwidget_default(QWidget* w);
    int set_window_dockwidget(QWidget* w, int mode);
    int set_window_dockwidget_mode(int mode);
    int unset_window_dockwidget();
    int show_window_dockwidget();
    int hide_window_dockwidget();
    int show_statusbar(bool show);

    // Forwarded to the main page.
    QString window_pseudo();
    int set_window_pseudo(const QString& pseudo);
    // The window masked to keep: the page's own button row, which the mask leaves greyed and
    // out of reach, is hidden meanwhile (a panel kept shows its own buttons), and shown again
    // by unset_window_mask.
    int set_window_mask(QWidget* keep);
    int unset_window_mask();
    int is_window_visible();
    int show_window();
    int hide_window();

    // Type 2 queues a transaction request (data, a yb_gTra) whose rows come back to from;
    // type 1 posts a GUI event (code, data) from from to to. Through the main page; 0 without.
    int post(int type, QObject* from, QObject* to, int code, QObject* data);
    // The same addressed to the page of that full name; 0 when it is no page.
    int post(int type, QObject* from, const QString& name, int code, QObject* data);
    int post(int type, QObject* from, const char* name, int code, QObject* data);
    // The nearest object of that full name: the page's descendants, then its main page's, its
    // window's, then the other windows'. Null when none.
    QObject* nameToObject(const QString& name);
    // Hands value to the page called name as a GUI event (code) from this page. Until that page
    // takes it the value is the page's child, so a value whose event is never delivered (the
    // program quits first) goes with the page. Without such a page, or when the post fails, the
    // value is deleted: 0.
    int hand_to(const char* name, int code, QObject* value);
    // Opens the page of that name in its own main page (any window). 1 done, 0 not a page.
    int open_page(const char* name, QObject* arg, int show);
    // Closes the window of the page of that name. 1 done, 0 not a page.
    int close_page(const char* name);
    // The page itself or its nearest ancestor that is a yb_gMainPage; null when none.
    QWidget* getMainPage();
    // The page itself or its nearest ancestor that is a yb_gWizardWindow or yb_gMainWindow.
    QWidget* getParentWindow();

    bool initialised = false;
    QFrame* buttonFrame = nullptr;
    // The button row was hidden by set_window_mask.
    bool buttons_masked = false;
    QMenu* menu = nullptr;
    yb_gPage* nextPage = nullptr;
    yb_gPage* backPage = nullptr;
    yb_gPage* cancelPage = nullptr;
    yb_gPage* okPage = nullptr;
    yb_gPage* applyPage = nullptr;
    yb_gPage* closePage = nullptr;
    yb_gPushButton* nextButton = nullptr;
    yb_gPushButton* backButton = nullptr;
    yb_gPushButton* cancelButton = nullptr;
    yb_gPushButton* okButton = nullptr;
    yb_gPushButton* applyButton = nullptr;
    yb_gPushButton* closeButton = nullptr;
    QHBoxLayout* buttonLayout = nullptr;
    int buttons = 0;

Q_SIGNALS:
    void updatePage(yb_gPage* page);
    void updatePage(yb_gPage* page, QObject* arg, int show);
    void updatePage(int index);
    void updatePage(int index, QObject* arg);

public Q_SLOTS:
    void message(const QString& msg) override;
    void message(const char* msg);
    void message(const QString& msg, int duration, int level = 1);
    void message(const char* msg, int duration, int level = 1);
    void message_error(const QString& msg, int duration = 10);
    void message_error(const char* msg, int duration = 10);
    void clear_dispzone();
    void clear_statusbar();
    void display_progress(int min, int max, int value) override;
    void display_progress_hide() override;
    void display_running_start(const QString& msg);
    void display_running_stop(const QString& msg, int duration = 5);

public:
    // The button Return clicks when the focused widget leaves the key to the page; without it,
    // Return clicks the default button of the in-page panel in view (see press_panel_key).
    QAbstractButton* default_button = nullptr;
    // Return or Escape (Enter counts as Return) that the focused widget left to the page. The
    // panel in view is the one visible button family "ptb_<panel>_..." / "ppb_<panel>_..." that
    // has a visible, enabled "_cancel" or "_close" button: Escape clicks that button, Return the
    // family's one other action button (not back, reset, test or browse). Without such a panel
    // Escape clicks the page's Close or Cancel button and Return default_button, else the
    // page's Next or Ok button. True when a button was clicked.
    bool press_panel_key(int key);

protected:
    // The page's column under its head: bar and zone (the service bar and the info zone) at the
    // top at their own heights, body below taking the rest, with the pages' margins (2, 5, 2, 0)
    // and no spacing. The page lays its buttons on it with setButtons.
    void lay_out_head(QWidget* bar, QWidget* zone, QWidget* body);

    // The teardown that pages run first in their destructors, while every widget still
    // exists; each pointer it frees is left null.
    // The focus leaves the page's widgets, so that no ancestor keeps one of them as its focus
    // child once they go.
    void release_focus();
    // view (may be null) drops its context menu; each menu is emptied and deleted.
    void release_menus(yb_gViewBase* view, std::initializer_list<QMenu**> menus);
    // Frees each record list, then each element.
    static void release_lists(std::initializer_list<yb_list**> lists,
                              std::initializer_list<yb_elem**> elems = {});

    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Hands one status message to the window, which applies and deletes it; freed here when
    // no window takes it.
    void send_status(class yb_gStatusMsg* msg);
    class yb_gWizardWindow* wizard_window();
    class yb_gMainPage* main_page();
};

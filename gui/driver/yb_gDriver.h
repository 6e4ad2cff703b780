// The drive hook of the GUI programs: with KELNO_GUI_DRIVE naming a file, a program runs that
// file's steps on its own windows, so that a test drives the real program as a user would.
// One step a line ('#' starts a comment, blank lines are skipped); object names are full names.
//   waitpage:PATH[:MS]       the page current in its main page, its window visible
//   waittext:NAME:TEXT[:MS]  the widget's shown text equals TEXT
//   type:NAME:TEXT           keys typed into the widget
//   typeline:NAME            the next line of standard input, typed and never printed
//   click:NAME  key:NAME:KEY  pick:NAME:INDEX  wait:MS
//   grab:NAME:FILE           a widget, or the window of that name, saved as PNG
//   status:WINDOW            the text zone of the window's status bar
//   watch:WINDOW             from now on, every text the window's status bar shows is kept
//   statuslog:WINDOW         the texts kept since watch (then forgotten), one line each
//   pseudo:WINDOW            the pseudonym the window's status bar shows
//   state:NAME               whether the widget is enabled and visible
//   open:PATH                the page opened in its main page and shown
//   call:NAME:METHOD[:ARG]   one method of a widget: set_text:TEXT, set_text_pchar:TEXT,
//                            enable:true|false, clear, set_current:ROW, trigger
//   waitfor:enabled:NAME[:S]  waitfor:hidden:WINDOW[:S]  waitfor:status:TEXT[:S]
//   waitfor:exit[:S]         the widget enabled, the window hidden, a status bar showing TEXT
//                            (or, on a watched window, having shown it since the last step that
//                            is not a wait began, each showing counted once),
//                            the program ending itself; S seconds, 30 by default
//   quit                     closes every window
// Steps of a page (the tools' scope page, or the page NAME where one is given):
//   open                     the scope page opened in its main page
//   select:VIEW:ROW          the row (under the view's root) made current as by the user
//   dclick:VIEW:ROW          the row made current, then double-clicked (ROW may be a path, "1/0"
//                            row 0 under row 1, where no tool takes it as its own step)
//   menu:VIEW                the view's context menu asked for as by a right click; prints
//                            MENU\t<view>\t<entries, disabled ones with !> (- when none shows)
//   action:NAME              the action triggered
//   waitfor:rows:VIEW:N[:S]  the view shows N rows under its root
//   waitfor:idle[:S]         the scope page awaits no reply and runs no thread (its invokable
//                            is_idle; a page without one is idle)
//   waitfor:answered[:PAGE][:S]  every request the page (by default the scope page; without
//                            one, every page) posted has had its last reply handled (no main
//                            page's dispatcher holds one of them), a request it replaced or
//                            forgot (a change of group) included
//   waitfor:replies:N[:S]    the last replies of at least N requests of the scope page have
//                            been delivered since the steps began (replaced ones included)
//   state                    the scope page: TITLE\t<window title>, CENTRAL\t<name> of its
//                            selection box's central widget, BAR\t<visible buttons of the
//                            bar, left to right> (- when the bar is hidden or empty),
//                            TOOLBAR\t1|0, MASK\t1|0 (the window dimmed), then for its
//                            buttons and the shown fields ENABLED\t<name>\t1|0,
//                            CHECKED\t<name>\t1|0 (checkable ones) and TEXT\t<name>\t<text>
//                            (a password field SECRET\t<name>\t<length>); names are full names
//   selall:VIEW              every row the view shows (a browser: its top level) selected
//   check:VIEW:PATH          the user clicks the check box of the row at PATH ("0", "0.1":
//                            row 1 under row 0 of the model's top level)
//   dialog:PATH|cancel       the next modal file dialog answered: its folder set to PATH and
//                            accepted, or rejected
//   tip:VIEW:PATH            a tool-tip event over the row at PATH (as check:) in the middle of
//                            its first cell; prints TIP\t<view>\t<path>\t<the tool-tip window
//                            then shown, - when none>
// MS defaults to 30000. Output lines: PAGE\t<path>, TEXT\t<name>\t<text>,
// SHOT\t<absolute file>\t<w>x<h>, STATUS\t<window>\t<colour>\t<text>,
// STATUSLOG\t<window>\t<text>, PSEUDO\t<window>\t<text>,
// STATE\t<name>\t<enabled|disabled>\t<visible|hidden>, then DONE once the steps are done.
// A failed step prints FAIL\t<line>\t<reason> and ends the event loop with 3.
// While the steps run it also prints USER\t<receiver>\t<sender>\t<value> for every USER
// event a page receives, URL\t<url> for every web address the program opens (none reaches a
// browser), and EXIT when the program ends itself (the exit status is then 0).
//
// The steps run as queued work on the event loop, one after the other; a wait polls its
// condition between events until its deadline. Test tools run the same steps with options:
// STATUS and WINDOW\t<name>\t<x>\t<y>\t<shown> lines as they come, names "~NAME" (the scope
// page's one descendant whose name ends with "_NAME"), further steps of their own.
#pragma once
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAbstractItemModel;
class QUrl;
class QWidget;
class yb_gPage;

class yb_gDriver : public QObject {
    Q_OBJECT
public:
    // Outcomes of a step run by a tool's own steps and of call.
    enum { STEP_DONE = 0, STEP_FAILED = 1, STEP_MALFORMED = 2, STEP_UNKNOWN = -1 };

    struct Options {
        // STATUS lines as the status bars change, WINDOW lines as windows show and hide.
        bool live = false;
        // The event loop ends with 0 once DONE is printed.
        bool quit_when_done = false;
        int failed_status = 3;
        // The page of the names "~NAME".
        QString scope;
        // Steps the driver does not know, the whole step text given: STEP_UNKNOWN when it is
        // none of the tool's either.
        std::function<int(const QString& step)> extra;
    };

    // Starts the file named by KELNO_GUI_DRIVE; null when the variable is unset or empty.
    static yb_gDriver* start_from_env(QObject* parent = nullptr);
    // The failed status after a failed step, 0 after the program ended itself, else normal.
    static int exit_status(int normal);
    // Whether the text is a step the driver itself knows (by its verb).
    static bool is_step(const QString& text);
    // Runs a widget method of the step call on o (STEP_FAILED when o has no such method,
    // STEP_MALFORMED for a bad argument).
    static int call(QObject* o, const QString& method, const QString& arg, bool has_arg);
    // The text of an event's typed value: "-" for none; numbers and texts as they are, an
    // element as NAME=VALUE;..., a list as list:<elements>.
    static QString value_text(QObject* arg);

    yb_gDriver(const QString& path, QObject* parent);
    // Steps given one a string (numbered from 1), run as a file's lines.
    yb_gDriver(const QStringList& steps, const Options& options, QObject* parent);
    ~yb_gDriver() override;
    // Reads the file and queues the first step.
    void start();

public Q_SLOTS:
    // The handler of the web addresses the program opens: prints URL\t<url>.
    void open_url(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Step {
        int line;
        QString verb;
        QStringList fields;
    };
    // One step of the driver's own verbs with its handlers (a table of verbs in yb_gDriver.cpp).
    struct StepRun;
    void run_next();
    // Runs one step: true when it is finished, false when it waits (polled again later).
    bool run(const Step& step);
    // The steps on item views and file dialogs (yb_gDriverSteps.cpp); false when the verb is
    // none of them.
    bool run_more(const Step& step);
    // The index of the row at PATH ("R.C...": row R of the model's top level, then row C under
    // it ...); invalid when malformed or missing.
    static QModelIndex row_at(QAbstractItemModel* model, const QString& path);
    void fail(int line, const QString& reason);
    QObject* find(const QString& name) const;
    QWidget* find_widget(const QString& name) const;
    // The printer's side: hooks installed for the run, and the live status lines.
    void install_printer();
    void poll_status();
    void on_quit();
    void add_step(int line, const QString& text);
    // The page steps (yb_gDriverPage.cpp): true when step is one of them, *finished false
    // while it waits.
    bool run_page(const Step& step, bool* finished);
    // A waitfor step (rest: what follows the verb); false when it is no page wait.
    bool run_wait(const Step& step, const QString& rest, bool* finished);
    // The page the run acts on (--scope), else null with the step at line failed.
    yb_gPage* scope_page(int line);
    // The menu a menu step waits for: printed and closed once it shows.
    void page_filter(QObject* watched, QEvent* event);
    void page_state(QWidget* page);

    QString path_;
    Options options_;
    QStringList given_;
    bool from_file_ = true;
    QHash<QString, QString> shown_status_;
    QHash<QString, QString> shown_window_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool waiting_ = false;
    // The deadline of the step being waited for: the default until a wait step gives its own
    // time, both counted from the step's first try.
    QDeadlineTimer deadline_;
    QElapsedTimer step_clock_;
    void set_step_wait(int ms);
    // The status texts kept by watch, by window name, and how many of them a waitfor:status no
    // longer counts: those shown before the last step that is not a wait (waitpage, waittext,
    // waitfor) began, and those a waitfor:status has already taken.
    QHash<QString, QStringList> status_log_;
    QHash<QString, qsizetype> status_mark_;
    // The requests whose last reply each page has received, by page.
    QHash<const QObject*, int> replies_;
    // The view of a menu step while its menu is awaited, and whether it showed.
    QString menu_view_;
    bool menu_shown_ = false;
};

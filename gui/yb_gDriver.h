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
//   quit                     closes every window
// MS defaults to 30000. Output lines: PAGE\t<path>, TEXT\t<name>\t<text>,
// SHOT\t<absolute file>\t<w>x<h>, STATUS\t<window>\t<colour>\t<text>,
// STATUSLOG\t<window>\t<text>, PSEUDO\t<window>\t<text>,
// STATE\t<name>\t<enabled|disabled>\t<visible|hidden>, then DONE once the steps are done.
// A failed step prints FAIL\t<line>\t<reason> and ends the event loop with 3.
//
// The steps run as queued work on the event loop, one after the other; a wait polls its
// condition between events until its deadline.
#pragma once
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

class yb_gDriver : public QObject {
    Q_OBJECT
public:
    // Starts the file named by KELNO_GUI_DRIVE; null when the variable is unset or empty.
    static yb_gDriver* start_from_env(QObject* parent = nullptr);
    // 3 after a failed step, else normal.
    static int exit_status(int normal);

    yb_gDriver(const QString& path, QObject* parent);
    // Reads the file and queues the first step.
    void start();

private:
    struct Step {
        int line;
        QString verb;
        QStringList fields;
    };
    void run_next();
    // Runs one step: true when it is finished, false when it waits (polled again later).
    bool run(const Step& step);
    void fail(int line, const QString& reason);
    QObject* find(const QString& name) const;
    QWidget* find_widget(const QString& name) const;

    QString path_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool waiting_ = false;
    QDeadlineTimer deadline_;
    // The status texts kept by watch, by window name.
    QHash<QString, QStringList> status_log_;
};

// gui_probe show SET [--grab FILE] [--refuse CODE]... [--root DIR] [STEP...]: builds a set of widgets in a top-level host named
// "probe", shows it, runs the steps (events handled after each), then prints the object tree
// and the GUI events recorded. --grab saves the host as PNG and prints SHOT\t<FILE>\t<w>x<h>;
// --root gives a folder to the sets that browse one.
//
// Sets and step verbs live in two tables that each source file adds to at start-up with
// PROBE_SHOW_SET / PROBE_SHOW_STEP, so a new set or step is a new file (or a few lines in one)
// and needs no change here.
#pragma once
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "yb_gDisplayTextHost.h"
#include "yb_gPageSwitcher.h"

class QVBoxLayout;
class QListWidgetItem;
class yb_gEvent;

// Exit statuses of gui_probe.
enum { SHOW_DONE = 0, SHOW_FAILED = 1, SHOW_USAGE = 2 };

// The top-level host: accepts and records every GUI event that reaches it. Its changePage (the
// page switching of an icon column it holds) runs on_change_page with the row; its
// scrollbar_displaytext_changed (the check box of an icon view it holds) prints SLOT\t<state>.
class ShowHost : public QWidget, public yb_gPageSwitcher, public yb_gDisplayTextHost {
    Q_OBJECT
public:
    ShowHost();
    // Adds a widget of the set to the host's vertical layout.
    void add(QWidget* w);
    std::function<void(int row)> on_change_page;
    // Runs after the object tree and the events are printed (a set's own summary lines).
    std::function<void()> on_finish;

protected:
    bool event(QEvent* e) override;

public Q_SLOTS:
    void changePage(QListWidgetItem* current, QListWidgetItem* previous) override;
    void scrollbar_displaytext_changed(int state) override;

private:
    QVBoxLayout* layout_;
};

// A set: builds its widgets under host (named by the contract from "probe").
struct ShowSet {
    const char* name;
    void (*build)(ShowHost& host);
};

// A step verb: fields are the step's text after "verb:", split at ':' into at most max_fields
// (the last field keeps any further colons); a step with fewer than min_fields is malformed.
// run answers SHOW_DONE, SHOW_FAILED (an unknown object or method) or SHOW_USAGE (a malformed
// value).
struct ShowStep {
    const char* verb;
    int min_fields;
    int max_fields;
    int (*run)(ShowHost& host, const std::vector<std::string>& fields);
};

bool probe_show_add_set(const ShowSet& set);
bool probe_show_add_step(const ShowStep& step);

#define PROBE_SHOW_CAT2(a, b) a##b
#define PROBE_SHOW_CAT(a, b) PROBE_SHOW_CAT2(a, b)
#define PROBE_SHOW_SET(...)                                    \
    static const bool PROBE_SHOW_CAT(show_set_, __COUNTER__) = \
        probe_show_add_set(ShowSet{__VA_ARGS__})
#define PROBE_SHOW_STEP(...)                                    \
    static const bool PROBE_SHOW_CAT(show_step_, __COUNTER__) = \
        probe_show_add_step(ShowStep{__VA_ARGS__})

// Records a GUI event that receiver got (the host records its own; a set whose widgets relay
// or keep events elsewhere may record those too). Printed in arrival order.
void probe_show_record(const QObject* receiver, const yb_gEvent& event);

// The object of that full object name: the host or one of its descendants, widgets or not,
// else another top-level widget or one of its descendants; null when none.
QObject* probe_show_find(ShowHost& host, const std::string& name);
QWidget* probe_show_find_widget(ShowHost& host, const std::string& name);

// Runs the event loop until nothing is pending (posted events included).
void probe_show_settle();

// A text with tab, line feed and backslash written as \t, \n and \\.
std::string probe_show_escape(const QString& text);

// The folder given with --root DIR; empty when none.
const std::string& probe_show_root();

// The codes given with --refuse CODE (a set's receivers that answer may refuse them).
const std::vector<int>& probe_show_refused();

// Runs one step written as on the command line ("click:NAME" ...) with the host. SHOW_USAGE
// for an unknown verb or a malformed step.
int probe_show_run_step(ShowHost& host, const std::string& text);
// True when text is a well-formed step of the table.
bool probe_show_is_step(const std::string& text);

int probe_show(int argc, char** argv);

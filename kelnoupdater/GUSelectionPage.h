// The update page: the new version, a progress bar and one information line, over the three
// steps of the update engine, each on its own worker thread (locate, download and verify,
// install), each started by the end of the one before. A failed step shows its text and ends
// the sequence; the close button of the panel (or closing the window) ends the program.
//
// Progress crosses from the download thread as queued calls carrying a sequence number: only a
// report newer than the last one shown moves the bar.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gBold;
class yb_gMultiLabel;
class yb_gPanelClose;
class yb_gProgressBar;
class yb_gThreadRun;

class GUSelectionPage : public yb_gPage {
    Q_OBJECT
public:
    GUSelectionPage(QWidget* parent, const QString& name, int buttons);
    ~GUSelectionPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    // No pipe is opened (see the source): 0.
    int first_init_page();
    // True while a step's thread runs.
    bool step_running() const;
    // The text shown for a download failure code.
    static QString download_error_text(int code);

    yb_gPanelClose* pp_main = nullptr;
    yb_gMultiLabel* ptb_crypt = nullptr;
    yb_gBold* pl_version = nullptr;
    yb_gMultiLabel* ptb_info = nullptr;
    yb_gProgressBar* ppr_progress = nullptr;
    yb_gThreadRun* pr_check_2_1 = nullptr;
    yb_gThreadRun* pr_check_2_2 = nullptr;
    yb_gThreadRun* pr_check_2_3 = nullptr;

Q_SIGNALS:
    // What the user sees change: for observers (tests).
    void versionShown(const QString& text);
    void infoShown(const QString& text);
    void progressShown(int percent);
    // A step (1 to 3) ended with its result.
    void stepEnded(int step, int result);

public Q_SLOTS:
    // A download progress report, on the GUI thread.
    void progress_report(int percent, unsigned seq);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void set_info(const QString& text);
    void set_progress(int percent);
    yb_gThreadRun* start_step(const char* name, int (*function)());

    unsigned progressSeq = 0;
};

// The package's information text as markup: every character shown as itself but the tags of
// bold, italic and line breaks; a line break of the text is one too.
QString updater_info_markup(const QString& info);

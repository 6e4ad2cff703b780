// The status bar of a wizard window, from the left: the user's pseudonym, a text zone for
// short messages, a progress bar, a busy animation and a user icon that opens the account
// page in the web browser. Pages reach it only through status messages (yb_gStatusMsg) that
// their window hands to treat_message.
//
// Texts are shown as plain text (they may come from servers); a text longer than the zone is
// wide wraps, the bar growing to show up to three lines, and the zone's tool tip repeats the
// text, so that a long one can be read whole.
#pragma once
#include <QStatusBar>
#include <QString>

class QTimer;
class yb_gLabel;
class yb_gLoading;
class yb_gProgressBar;
class yb_gStatusMsg;

class yb_gStatusBar : public QStatusBar {
    Q_OBJECT
public:
    yb_gStatusBar(QWidget* parent, const QString& name);
    ~yb_gStatusBar() override;

    // Carries out the message (which stays the caller's); false only for a null message. An
    // unknown type is traced and does nothing.
    bool treat_message(yb_gStatusMsg* msg);
    // Shows a text in the colour (2 blue, 3 red, else black), cleared after timeout seconds
    // when timeout > 0. True.
    bool display_string(const QString& text, int timeout, int colour);
    // Shows the progress bar at value; a new range resets it first. True.
    bool display_progress(int minimum, int maximum, int value);
    bool display_progress_hide();
    // Starts the busy animation and the wait cursor over the bar's parent widget; a text, when
    // given, is shown without timeout. True.
    bool display_running_start(const QString& text);
    // Stops them; a text, when given, is shown with the timeout. True.
    bool display_running_stop(const QString& text, int timeout);
    bool display_pseudo(const QString& pseudo);
    // "Unknown-pseudo" until a pseudonym is set.
    QString get_pseudo() const;
    void enable(bool on);
    // The nearest yb_gDockWidget or yb_gPage, itself included; null when none.
    QWidget* getParentPage();

Q_SIGNALS:
    // Each text put into the text zone, as it is put there (a text that the next one replaces
    // before anything is drawn included).
    void text_shown(const QString& text);

protected Q_SLOTS:
    // Empties the text zone; its colour and tool tip stay.
    void clear_dispzone();
    // Stops the animation, hides the progress bar and empties the text zone.
    void clear();

protected:
    // A press on the user icon opens the account page; a press elsewhere does nothing.
    void mousePressEvent(QMouseEvent* event) override;
    // The text zone's lines follow the bar's width.
    void resizeEvent(QResizeEvent* event) override;

private:
    // Gives the text zone the height its text needs at its width (one to three lines).
    void fit_dispzone();

    yb_gLabel* pseudo = nullptr;
    yb_gLabel* dispzone = nullptr;
    yb_gLabel* smiley = nullptr;
    yb_gLabel* progress = nullptr;
    yb_gLoading* running = nullptr;
    QTimer* timer = nullptr;
    yb_gProgressBar* progress_bar = nullptr;
};

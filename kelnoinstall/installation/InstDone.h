// The page "done" of the installation window: a completion text and "Configure", which starts
// the backup configuration program kelnowizard of the application's program folder and ends
// this program. Nothing in the program opens it; it is reached by its page path.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gPanel;
class yb_gPushButton;
class yb_gTextBrowser;

class InstDone : public yb_gPage {
    Q_OBJECT
public:
    InstDone(QWidget* parent, const QString& name, int buttons);
    ~InstDone() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    // Starts <application folder>/<program folder>/kelnowizard, detached, without arguments,
    // in the application folder; false (traced at level 3) when it cannot be started.
    static bool start_wizard();

    yb_gPanel* pp_main = nullptr;
    yb_gTextBrowser* ptb_crypt = nullptr;
    yb_gPushButton* configure = nullptr;
};

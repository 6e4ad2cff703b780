// The page "done" of the backup window: a closing text with two web links and Close, which
// (like closing the window) ends the program. Nothing in the program opens it; it is reached
// by its page path.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gPanel;
class yb_gTextBrowser;

class BWDonePage : public yb_gPage {
    Q_OBJECT
public:
    BWDonePage(QWidget* parent, const QString& name, int buttons);
    ~BWDonePage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    yb_gPanel* pp_main = nullptr;
    yb_gTextBrowser* ptb_crypt = nullptr;
};

// The page "wrong" of the installation window: this machine belongs to another account. It
// explains that and links to the web account; Close (and closing the window) ends the program.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gPanel;
class yb_gTextBrowser;

class InstWrong : public yb_gPage {
    Q_OBJECT
public:
    InstWrong(QWidget* parent, const QString& name, int buttons);
    ~InstWrong() override;

    // Builds the text once; 0 without the panel, 1 at once when already built.
    int create_default_content();
    // Builds the text and gives it the keyboard focus; 0 when building fails.
    int display_default_content();
    bool gui_event(QObject* from, int code, QObject* arg) override;

    yb_gPanel* pp_main = nullptr;
    // Also the mark that the content is built.
    yb_gTextBrowser* ptb_crypt = nullptr;
};

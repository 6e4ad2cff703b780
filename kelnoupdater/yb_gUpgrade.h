// The updater's window: frameless, titled "Upgrade information", with one main page whose
// construction asks the main daemon whether a newer package exists. The window shows itself
// only when one does; `update` tells the program whether to run the event loop.
#pragma once
#include <QString>

#include "yb_gWizardWindow.h"

class GUMainPage;

// Width and height of the updater's window.
constexpr int UPGRADE_WINDOW_WIDTH = 330;
constexpr int UPGRADE_WINDOW_HEIGHT = 200;

class yb_gUpgrade : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gUpgrade(QWidget* parent, const QString& name);

    bool gui_event(QObject* from, int code, QObject* arg) override;

    bool update = true;  // true while an update is to be installed
    GUMainPage* page = nullptr;
};

// Keeps a width x height window whose top-left corner is wanted at (*x, *y) inside the primary
// screen's work area, one pixel from the edge it would cross (the right or bottom edge wins
// when the area is too small). 1; 0 without x or y. Without a screen x and y stay.
int move_to_the_right_position(int* x, int* y, int width, int height);

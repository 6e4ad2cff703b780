// The main page of the updater's window: builds the update page, runs the first check of the
// update engine and shows the window only when a newer package is to be installed.
#pragma once
#include <QString>

#include "yb_gMainPage.h"

class GUSelectionPage;

class GUMainPage : public yb_gMainPage {
    Q_OBJECT
public:
    // update is cleared when nothing is to be installed.
    GUMainPage(QWidget* parent, const QString& name, bool* update);

    GUSelectionPage* selection = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};

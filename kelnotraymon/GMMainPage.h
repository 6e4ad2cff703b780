// The main page of the tray manager's window: its only page is the offered-services page
// "selection".
#pragma once
#include <QString>

#include "yb_gMainPage.h"

class GMSelectionPage;

class GMMainPage : public yb_gMainPage {
    Q_OBJECT
public:
    GMMainPage(QWidget* parent, const QString& name);

    GMSelectionPage* selection = nullptr;
};

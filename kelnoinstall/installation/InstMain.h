// The main page of the installation window: the nine pages of installation and reconstruction,
// linked by their Next and Back buttons and stacked in the order of the page table (0 "wrong"
// to 8 "reconstdone"). Pages whose screens come later are plain pages of their name and mask.
#pragma once
#include <QString>

#include "yb_gMainPage.h"

class InstMain : public yb_gMainPage {
    Q_OBJECT
public:
    InstMain(QWidget* parent, const QString& name);
    ~InstMain() override;
};

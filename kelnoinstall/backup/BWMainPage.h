// The main page of the backup window: the nine pages of the backup, restore, album, device and
// account services, built at once and stacked in this order: "browse", "done", "restore",
// "newrst", "subscription", "creation", "modification", "device", "account". No page is
// opened here. Pages whose screens come later are plain pages of their name and mask.
#pragma once
#include <QString>

#include "yb_gMainPage.h"

class BWMainPage : public yb_gMainPage {
    Q_OBJECT
public:
    BWMainPage(QWidget* parent, const QString& name);
    ~BWMainPage() override;
};

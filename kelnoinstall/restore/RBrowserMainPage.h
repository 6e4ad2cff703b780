// The main page "browsermain" of the restore browser window: it holds the page RBrowserPage
// "browser" (a Close button, the window's menus left alone).
#pragma once
#include <QString>

#include "yb_gMainPage.h"

class RBrowserPage;

class RBrowserMainPage : public yb_gMainPage {
    Q_OBJECT
public:
    RBrowserMainPage(QWidget* parent, const QString& name);
    ~RBrowserMainPage() override;

    RBrowserPage* page = nullptr;
};

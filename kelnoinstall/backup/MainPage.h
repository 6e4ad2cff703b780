// The main page "mainpage" of the file browser window: it holds the page BrowserPage "mypage"
// (a Close button, the window's menus left alone).
#pragma once
#include <QString>

#include "yb_gMainPage.h"

struct yb_elem;
class BrowserPage;

class MainPage : public yb_gMainPage {
    Q_OBJECT
public:
    MainPage(QWidget* parent, const QString& name);
    ~MainPage() override;
    // Hands the criteria record to the page; false when it refuses it.
    bool set_criteria(yb_elem* criteria);

    BrowserPage* page = nullptr;
};

// The main page "viewermain" of the file viewer window: it holds the page ViewerPage "mypage"
// (no standard button, the window's menus left alone).
#pragma once
#include <QString>

#include "yb_gMainPage.h"

struct yb_elem;
class ViewerPage;

class ViewerMainPage : public yb_gMainPage {
    Q_OBJECT
public:
    ViewerMainPage(QWidget* parent, const QString& name);
    ~ViewerMainPage() override;
    // Hands the criteria record to the page. 1 or 0 as the page answers.
    int set_criteria(yb_elem* criteria);

    ViewerPage* page = nullptr;
};

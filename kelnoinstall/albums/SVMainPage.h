// The main page "viewermain" of the album content viewer: it holds the page SVPage "viewer"
// (no standard button).
#pragma once
#include <QString>

#include "yb_gMainPage.h"

class SVPage;

class SVMainPage : public yb_gMainPage {
    Q_OBJECT
public:
    SVMainPage(QWidget* parent, const QString& name);
    ~SVMainPage() override;

    SVPage* page = nullptr;
};

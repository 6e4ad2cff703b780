// The main page "scanmain" of the scan window: it holds the page ScanPage "scan" (the Close
// button, the window's menus left alone).
#pragma once
#include <QString>

#include "yb_gMainPage.h"

struct yb_elem;
class ScanPage;

class ScanMainPage : public yb_gMainPage {
    Q_OBJECT
public:
    ScanMainPage(QWidget* parent, const QString& name);
    ~ScanMainPage() override;
    // Hands the criteria record to the page; false when it refuses it.
    bool set_criteria(yb_elem* criteria);

    ScanPage* page = nullptr;
};

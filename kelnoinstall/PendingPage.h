// A page of a window whose screens are not built yet: it shows "Not built yet: <page path>",
// so that the road that opens it can be followed and checked.
#pragma once
#include <QString>

#include "yb_gPage.h"

class PendingPage : public yb_gPage {
    Q_OBJECT
public:
    PendingPage(QWidget* parent, const QString& name, int buttons);
    ~PendingPage() override;
};

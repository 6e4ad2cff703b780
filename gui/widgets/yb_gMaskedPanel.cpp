#include "yb_gMaskedPanel.h"

#include <QPalette>

#include "yb_gApplication.h"
#include "yb_gWidget.h"

yb_gMaskedPanel::yb_gMaskedPanel(QWidget* parent, const QString& name)
    : QWidget(parent, Qt::WindowFlags()) {
    yb_gWidgetTrace trace("yb_gMaskedPanel::yb_gMaskedPanel", 7);
    yb_gWidget_init(this, name);
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::Window, QBrush(yb_gApplication::panelColor));
    setPalette(p);
    setAutoFillBackground(true);
}

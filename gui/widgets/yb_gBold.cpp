/*
 * Builds a label and changes only the weight of its font, keeping family and size.
 */
#include "yb_gBold.h"

#include "yb_gWidget.h"

yb_gBold::yb_gBold(QWidget* parent, const QString& name, const QString& text, Qt::WindowFlags flags)
    : yb_gLabel(parent, name, text, flags) {
    yb_gWidgetTrace trace("yb_gBold::yb_gBold", 7);
    QFont f = font();
    f.setWeight(QFont::Bold);
    setFont(f);
}

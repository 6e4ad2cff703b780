/*
 * Copies the label's font, switches italic on and sets it back, leaving family and size alone.
 */
#include "yb_gItalic.h"

#include "yb_gWidget.h"

yb_gItalic::yb_gItalic(QWidget* parent, const QString& name, const QString& text,
                       Qt::WindowFlags flags)
    : yb_gLabel(parent, name, text, flags) {
    yb_gWidgetTrace trace("yb_gItalic::yb_gItalic", 7);
    QFont f = font();
    f.setItalic(true);
    setFont(f);
}

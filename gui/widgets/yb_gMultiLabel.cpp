#include "yb_gMultiLabel.h"

#include "yb_gWidget.h"

yb_gMultiLabel::yb_gMultiLabel(QWidget* parent, const QString& name, const QString& text,
                               Qt::WindowFlags flags)
    : yb_gLabel(parent, name, text, flags) {
    yb_gWidgetTrace trace("yb_gMultiLabel::yb_MultiLabel", 7);
    setFocusPolicy(Qt::StrongFocus);
    setWordWrap(true);
}

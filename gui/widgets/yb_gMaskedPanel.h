// A plain opaque panel for masked frames and similar places: an empty widget filled with the
// application's panel colour, whatever the palette of the page around it.
#pragma once
#include <QString>
#include <QWidget>

class yb_gMaskedPanel : public QWidget {
    Q_OBJECT
public:
    yb_gMaskedPanel(QWidget* parent, const QString& name);
};

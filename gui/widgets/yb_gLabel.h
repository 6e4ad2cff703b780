// A text label. A plain label never takes the keyboard focus; an activated link of rich text
// is reported to the parent as LABEL_LCK with the link text (by_user left at 0).
#pragma once
#include <QLabel>
#include <QString>

class yb_gLabel : public QLabel {
    Q_OBJECT
public:
    yb_gLabel(QWidget* parent, const QString& name, const QString& text,
              Qt::WindowFlags flags = Qt::WindowFlags());

    void enable(bool on);
    // Always true.
    bool set_text(const QString& text);
    // Reads UTF-8; a null text gives an empty label. Always true.
    bool set_text_pchar(const char* text);
    // The nearest yb_gServiceBar, yb_gInfoZone, yb_gDockWidget or yb_gPage, itself included.
    QWidget* getParentPage();

protected Q_SLOTS:
    void link_activated(const QString& link);
};

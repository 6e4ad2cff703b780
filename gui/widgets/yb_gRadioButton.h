// A radio button that reports its checked state (RADIO_CS, bool). enable and is_enabled set
// and read the check state. Qt's exclusivity among siblings unchecks the other button, which
// reports that through its user path.
#pragma once
#include <QRadioButton>
#include <QString>

class yb_gRadioButton : public QRadioButton {
    Q_OBJECT
public:
    yb_gRadioButton(QWidget* parent, const QString& name, const QString& text);

    // Reported with by_user 0 and the state the button then has: the checked button of an
    // exclusive group stays checked when asked to uncheck, and says so.
    void enable(bool on);
    bool is_enabled();
    // The nearest yb_gDockWidget or yb_gPage.
    QWidget* getParentPage();

Q_SIGNALS:
    void clicked2(bool checked);

protected Q_SLOTS:
    void changed(bool checked);
    void changed2(bool checked);
};

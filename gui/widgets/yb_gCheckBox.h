// A check box that reports its state (CHECKBOX_CS, bool: anything but unchecked is true).
// enable and is_enabled set and read the check state.
#pragma once
#include <QCheckBox>
#include <QString>

class yb_gCheckBox : public QCheckBox {
    Q_OBJECT
public:
    yb_gCheckBox(QWidget* parent, const QString& name, const QString& text);

    // Checks or unchecks, reported with by_user 0 (also when the state stays).
    void enable(bool on);
    bool is_enabled();
    // The nearest yb_gDockWidget or yb_gPage.
    QWidget* getParentPage();

Q_SIGNALS:
    void stateChanged2(int state);

protected Q_SLOTS:
    void changed(int state);
    void changed2(int state);
};

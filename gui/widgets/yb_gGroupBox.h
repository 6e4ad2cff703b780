// A group box, flat without title. Once a caller has made it checkable (QGroupBox's own
// setCheckable), it reports its title check box (GROUPBOX_CK, bool) and enable / is_enabled
// mean the check state; before that they mean the widget's enabled state. The group box never
// keeps the keyboard focus: it hands it to the next control.
#pragma once
#include <QGroupBox>
#include <QString>

class yb_gGroupBox : public QGroupBox {
    Q_OBJECT
public:
    yb_gGroupBox(QWidget* parent, const QString& name);
    yb_gGroupBox(QWidget* parent, const QString& name, const QString& title);

    void enable(bool on);
    bool is_enabled();
    // The nearest yb_gPage.
    QWidget* getParentPage();

Q_SIGNALS:
    void clicked2(bool checked);

protected Q_SLOTS:
    void changed(bool checked);
    void changed2(bool checked);
    void focusInEvent(QFocusEvent* event) override;

private:
    void connect_signals();
};

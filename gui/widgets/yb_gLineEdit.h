// The one-line text field: plain (mode 1), integer entry (mode 2, right-aligned) or password
// (mode 3, bullets). Reports the first user change of an edit (LINEEDIT_TC, empty value), the
// end of an edit that changed the text (LINEEDIT_EF, the text) and Return (LINEEDIT_RP, the
// text); each setter reports LINEEDIT_TC then LINEEDIT_EF with by_user 0.
//
// An edit also ends when the field loses the focus, even when Qt itself would stay silent (it
// reports a finished edit only for a text that differs from the last one it reported).
#pragma once
#include <QLineEdit>
#include <QString>

class yb_gLineEdit : public QLineEdit {
    Q_OBJECT
public:
    yb_gLineEdit(QWidget* parent, const QString& name, int mode);
    ~yb_gLineEdit() override;

    void enable(bool on);
    // Programmatic changes; they hide QLineEdit's own setText and clear, whose changes arrive
    // as the user's.
    void setText(const QString& text);
    void set_text(const QString& text);
    void set_text(const char* text);  // UTF-8; null is the empty text
    void clear();
    // The text as UTF-8, owned by the field and valid until the next non-null answer or the
    // field's end; null for an empty field (the copy returned before stays valid) or when
    // memory runs out. A password field's copies are wiped before they are freed.
    char* get_text();
    // The nearest yb_gGenericBrowser, yb_gDockWidget or yb_gPage, the field itself included.
    QWidget* getParentPage();

Q_SIGNALS:
    void textChanged2(const QString& text);

public Q_SLOTS:
    void changed();

protected Q_SLOTS:
    void text_changed(const QString& text);
    void text_changed2(const QString& text);
    void return_pressed();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void release_copy();

    int mode_;
    bool editing_ = false;
    char* copy_ = nullptr;
};

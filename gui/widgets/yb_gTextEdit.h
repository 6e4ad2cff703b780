// The multi-line plain-text field of the forms. It shows "<tag>" after clear and reports edits
// with the line edit's codes, without text: LINEEDIT_TC (15) at the first change of a user's
// edit and LINEEDIT_EF (16) when the field loses the focus after it (by_user 1); every setter
// sends LINEEDIT_TC then LINEEDIT_EF with by_user 0. The page reads the text with get_text.
#pragma once
#include <QFocusEvent>
#include <QSize>
#include <QString>
#include <QTextDocument>
#include <QTextEdit>

class yb_gTextEdit : public QTextEdit {
    Q_OBJECT
public:
    yb_gTextEdit(QWidget* parent, const QString& name, const QString& tag);
    ~yb_gTextEdit() override;

    void enable(bool on);
    // Shows the placeholder; get_text then answers null.
    void clear();
    void setText(const QString& text);
    void set_text(const QString& text);
    void set_text(const char* text);  // UTF-8
    // A new UTF-8 copy of the text that the caller frees with yb_free; null when the text was
    // not changed since the last clear (the placeholder) or is empty.
    char* get_text();
    QWidget* getParentPage();

    // 100 pixels wide, three font heights high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The editor's own document (its child).
    QTextDocument* document_ = nullptr;

Q_SIGNALS:
    void textChanged2();

protected Q_SLOTS:
    void focusInEvent(QFocusEvent* event) override;
    void text_changed();
    void text_changed2();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    template <typename F>
    void set_quietly(F&& change);

    bool editing_ = false;
    QString placeholder_;
};

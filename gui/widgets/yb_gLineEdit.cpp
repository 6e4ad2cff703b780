/*
 * Splits text changes into the user's and the program's. Typing runs text_changed, which opens an
 * edit by setting editing_, and changed closes it with the final text; the setters go through
 * textChanged2 to text_changed2, which reports both steps at once and leaves editing_ alone.
 * get_text hands out a UTF-8 copy that the field keeps and releases itself.
 */
#include "yb_gLineEdit.h"

#include <QFocusEvent>
#include <QIntValidator>

#include <openssl/crypto.h>

#include <cstring>

#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"
#include "yb_mem.h"

yb_gLineEdit::yb_gLineEdit(QWidget* parent, const QString& name, int mode)
    : QLineEdit(parent), mode_(mode) {
    yb_gWidgetTrace trace("yb_gLineEdit::yb_LineEdit", 7);
    yb_gWidget_init(this, name);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    if (mode == 2) {
        // An empty field or a lone minus sign is not acceptable to this validator, so an edit left
        // in that state stays open.
        setValidator(new QIntValidator(this));
        setAlignment(Qt::AlignRight);
        setEchoMode(QLineEdit::Normal);
    } else if (mode == 3) {
        setEchoMode(QLineEdit::Password);
    } else {
        setEchoMode(QLineEdit::Normal);
    }
    connect(this, &QLineEdit::textChanged, this, &yb_gLineEdit::text_changed);
    connect(this, &yb_gLineEdit::textChanged2, this, &yb_gLineEdit::text_changed2);
    connect(this, &QLineEdit::editingFinished, this, &yb_gLineEdit::changed);
    connect(this, &QLineEdit::returnPressed, this, &yb_gLineEdit::return_pressed);
}

yb_gLineEdit::~yb_gLineEdit() {
    yb_gWidgetTrace trace("yb_gLineEdit::~yb_LineEdit", 7);
    release_copy();
}

void yb_gLineEdit::release_copy() {
    if (!copy_) return;
    // The wipe has to come before the free, while the length can still be read from the
    // terminator. OPENSSL_cleanse is used because a plain memset just before a free may be
    // optimised away.
    if (mode_ == 3) OPENSSL_cleanse(copy_, strlen(copy_));
    yb_free(copy_);
    copy_ = nullptr;
}

void yb_gLineEdit::enable(bool on) {
    yb_gWidgetTrace trace("yb_gLineEdit::enable", 7);
    setEnabled(on);
}

void yb_gLineEdit::setText(const QString& text) {
    yb_gWidgetTrace trace("yb_gLineEdit::setText", 7);
    yb_gWidget_set(
        this, &QLineEdit::textChanged, &yb_gLineEdit::text_changed,
        [&] { QLineEdit::setText(text); }, [&] { Q_EMIT textChanged2(text); });
}

void yb_gLineEdit::set_text(const QString& text) {
    yb_gWidgetTrace trace("yb_gLineEdit::set_text", 7);
    setText(text);
}

void yb_gLineEdit::set_text(const char* text) {
    set_text(QString::fromUtf8(text ? text : ""));
}

void yb_gLineEdit::clear() {
    yb_gWidgetTrace trace("yb_gLineEdit::clear", 7);
    yb_gWidget_set(
        this, &QLineEdit::textChanged, &yb_gLineEdit::text_changed, [&] { QLineEdit::clear(); },
        [&] { Q_EMIT textChanged2(QString()); });
}

char* yb_gLineEdit::get_text() {
    YB_LOG_AS("yb_gLineEdit::get_text", 7, "Entering (%s)", objectName().toUtf8().constData());
    const QString t = text();
    // Leaves before release_copy, which is why an earlier copy survives the call on an empty
    // field.
    if (t.isEmpty()) return nullptr;
    QByteArray bytes = t.toUtf8();
    release_copy();
    copy_ = yb_mem_copy(bytes.constData());
    // The temporary bytes hold the password as well, so they are wiped once the copy is made.
    if (mode_ == 3) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    if (!copy_) YB_BADEND_AS("yb_gLineEdit::get_text", 7);
    return copy_;
}

QWidget* yb_gLineEdit::getParentPage() {
    yb_gWidgetTrace trace("yb_gLineEdit::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gGenericBrowser", "yb_gDockWidget", "yb_gPage"});
}

void yb_gLineEdit::text_changed(const QString&) {
    YB_LOG_AS("yb_gLineEdit::text_changed", 7, "Entering(%d)", int(editing_));
    // Typing "abc" changes the text three times but sends one LINEEDIT_TC; the next one can follow
    // only after changed has closed the edit.
    if (editing_) return;
    editing_ = true;
    yb_gWidget_send(this, LINEEDIT_TC, yb_gWidget_arg(true));
}

void yb_gLineEdit::text_changed2(const QString& text) {
    YB_LOG_AS("yb_gLineEdit::text_changed2", 7, "Entering(%d)", int(editing_));
    yb_gWidget_send(this, LINEEDIT_TC, yb_gWidget_arg(false));
    yb_gWidget_send(this, LINEEDIT_EF, yb_gWidget_arg(text, false));
}

void yb_gLineEdit::changed() {
    YB_LOG_AS("yb_gLineEdit::changed", 7, "Entering(%d)", int(editing_));
    // One loss of focus can lead here twice, through Qt's editingFinished and through
    // focusOutEvent; the flag lets only the first call report. It is cleared before sending, so a
    // receiver that moves the focus does not cause a second report.
    if (!editing_) return;
    editing_ = false;
    yb_gWidget_send(this, LINEEDIT_EF, yb_gWidget_arg(text(), true));
}

void yb_gLineEdit::return_pressed() {
    yb_gWidgetTrace trace("yb_gLineEdit::return_pressed", 7);
    yb_gWidget_send(this, LINEEDIT_RP, yb_gWidget_arg(text(), true));
}

void yb_gLineEdit::focusOutEvent(QFocusEvent* event) {
    // Qt may emit editingFinished in here and so close the edit; the call to changed below then
    // finds nothing to do.
    QLineEdit::focusOutEvent(event);
    // Qt stays silent when the text equals the one it last reported (typed, then restored);
    // an edit that began still ends here. An unacceptable integer ends nothing, as with Qt.
    if (event->reason() != Qt::PopupFocusReason && hasAcceptableInput()) changed();
}

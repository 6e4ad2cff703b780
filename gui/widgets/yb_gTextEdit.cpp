/*
 * Keeps a plain-text document and reports its changes along two separate paths. A user's typing
 * arrives through textChanged in text_changed, which raises editing_, and the loss of focus lowers
 * it again. The setters go through set_quietly, which cuts that connection during the change and
 * then emits textChanged2 for the program's own report. The placeholder is ordinary text in the
 * document, so the document's modified flag is what tells get_text that there is nothing to read.
 */
#include "yb_gTextEdit.h"

#include <QDebug>
#include <QFontMetrics>
#include <QSignalBlocker>

#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"
#include "yb_mem.h"

yb_gTextEdit::yb_gTextEdit(QWidget* parent, const QString& name, const QString& tag)
    : QTextEdit(parent) {
    YB_LOG_AS("yb_gTextEdit::yb_TextEdit", 7, "Entering");
    yb_gWidget_init(this, name);
    setStyleSheet(QStringLiteral("yb_gTextEdit {border: 1px solid gray; }"));
    placeholder_ = QLatin1Char('<') + tag + QLatin1Char('>');
    // The editor's own child: it goes with the editor, parent or not.
    document_ = new QTextDocument(this);
    // The methods below read and write through document_, so the editor must keep showing this
    // same document.
    setDocument(document_);
    connect(this, &QTextEdit::textChanged, this, &yb_gTextEdit::text_changed);
    connect(this, &yb_gTextEdit::textChanged2, this, &yb_gTextEdit::text_changed2);
    YB_LOG_AS("yb_gTextEdit::yb_TextEdit", 7, "Exiting");
}

yb_gTextEdit::~yb_gTextEdit() {
    YB_LOG_AS("yb_gTextEdit::~yb_TextEdit", 7, "Entering");
}

void yb_gTextEdit::enable(bool on) { setEnabled(on); }

// The user slot is disconnected while change runs, so editing_ stays as it was. A setter called in
// the middle of a user's edit therefore still leaves the later focus loss to send its LINEEDIT_EF.
template <typename F>
void yb_gTextEdit::set_quietly(F&& change) {
    yb_gWidget_set(this, &QTextEdit::textChanged, &yb_gTextEdit::text_changed,
                   std::forward<F>(change), [this] { Q_EMIT textChanged2(); });
}

void yb_gTextEdit::clear() {
    YB_LOG_AS("yb_gTextEdit::clear", 7, "Entering");
    // Both text changes happen inside one quiet block and give a single report. The flag is
    // lowered last because setPlainText marks the document as modified, and get_text would then
    // return the placeholder.
    set_quietly([this] {
        QTextEdit::clear();
        document_->setPlainText(placeholder_);
        document_->setModified(false);
    });
}

void yb_gTextEdit::setText(const QString& text) {
    YB_LOG_AS("yb_gTextEdit::setText", 7, "Entering");
    set_quietly([&] { document_->setPlainText(text); });
}

void yb_gTextEdit::set_text(const QString& text) { setText(text); }

void yb_gTextEdit::set_text(const char* text) { setText(QString::fromUtf8(text)); }

char* yb_gTextEdit::get_text() {
    YB_LOG_AS("yb_gTextEdit::get_text", 7, "Entering");
    if (!document_->isModified()) return nullptr;
    const QString text = document_->toPlainText();
    if (text.isEmpty()) return nullptr;
    YB_LOG_AS("yb_gTextEdit::get_text", 7, "Normal end");
    // The temporary byte array lives until the end of this statement, long enough to be copied.
    return yb_mem_copy(text.toUtf8().constData());
}

QWidget* yb_gTextEdit::getParentPage() {
    return yb_gWidget_host(this, {"yb_gGenericBrowser", "yb_gDockWidget", "yb_gPage"});
}

QSize yb_gTextEdit::sizeHint() const { return QSize(100, 3 * QFontMetrics(font()).height()); }

QSize yb_gTextEdit::minimumSizeHint() const { return sizeHint(); }

void yb_gTextEdit::focusInEvent(QFocusEvent* event) {
    YB_LOG_AS("yb_gTextEdit::focusInEvent", 3, "Entering");
    if (yb_gWidget_gui_trace())
        qDebug("yb_gTextEdit::focusInEvent for (%s)", objectName().toLocal8Bit().constData());
    // A plain comparison with the whole text, as the placeholder has no mark of its own.
    if (document_->toPlainText() == placeholder_) {
        // Taking the placeholder away is no edit of the user's.
        QSignalBlocker quiet(this);
        document_->clear();
    }
    event->accept();
}

void yb_gTextEdit::focusOutEvent(QFocusEvent* event) {
    YB_LOG_AS("yb_gTextEdit::focusOutEvent", 7, "Entering(%d)", editing_);
    if (editing_) {
        editing_ = false;
        yb_gWidget_send(this, LINEEDIT_EF, yb_gWidget_arg(true));
    }
    event->accept();
}

void yb_gTextEdit::text_changed() {
    YB_LOG_AS("yb_gTextEdit::text_changed", 7, "Entering(%d)", editing_);
    // Typing three letters runs this slot three times, but editing_ lets just the first one send
    // LINEEDIT_TC.
    if (editing_) return;
    editing_ = true;
    yb_gWidget_send(this, LINEEDIT_TC, yb_gWidget_arg(true));
}

void yb_gTextEdit::text_changed2() {
    YB_LOG_AS("yb_gTextEdit::text_changed2", 7, "Entering(%d)", editing_);
    // A change made by the program has no focus phase to end it, so both codes go out together.
    yb_gWidget_send(this, LINEEDIT_TC, yb_gWidget_arg(false));
    yb_gWidget_send(this, LINEEDIT_EF, yb_gWidget_arg(false));
}

// Layout faults of a shown part of a window, as a user sees them at the window's size: a text
// widget cut by a widget that holds it (a scroll area's viewport or the window included), a
// text that does not fit its own widget, two text widgets drawn over each other. Each fault is
// one line naming the widget(s) and the geometry, so a failing test says what to mend.
#pragma once
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

namespace layout_check {

inline QRect in_window(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

inline std::string describe(const QWidget* w) {
    const QRect r = in_window(w);
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    else if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text();
    if (text.size() > 40) text = text.left(40) + QStringLiteral("...");
    return QStringLiteral("%1 \"%2\" (%3) at %4,%5 %6x%7")
        .arg(w->objectName(), text, QString::fromLatin1(w->metaObject()->className()))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// Widgets that show a text of their own.
inline bool holds_text(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return !l->text().trimmed().isEmpty() || (l->pixmap().width() > 0);
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return !b->text().isEmpty() || !b->icon().isNull();
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

// Whether the widget's own content fits its size; why not in *why.
inline bool content_fits(const QWidget* w, QString* why) {
    const QSize s = w->size();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->wordWrap()) {
            const int need = l->heightForWidth(s.width());
            *why = QStringLiteral("needs %1 px of height").arg(need);
            return need <= s.height();
        }
        const QSize need = l->minimumSizeHint();
        *why = QStringLiteral("needs %1x%2").arg(need.width()).arg(need.height());
        return need.width() <= s.width() && need.height() <= s.height();
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        // A push or tool button's hint carries a minimum width of the style: its text and icon
        // are what must fit. A check or radio button's hint is its mark and its text.
        if (qobject_cast<const QPushButton*>(w) || qobject_cast<const QToolButton*>(w)) {
            QString text = b->text();
            text.remove(QLatin1Char('&'));
            int need = b->fontMetrics().horizontalAdvance(text) + 4;
            if (!b->icon().isNull()) need += b->iconSize().width() + 4;
            const int height = qMax(b->fontMetrics().height(),
                                    b->icon().isNull() ? 0 : b->iconSize().height());
            *why = QStringLiteral("needs %1x%2").arg(need).arg(height);
            return need <= s.width() && height <= s.height();
        }
        const QSize need = b->sizeHint();
        *why = QStringLiteral("needs %1x%2").arg(need.width()).arg(need.height());
        return need.width() <= s.width() && need.height() <= s.height();
    }
    if (auto* t = qobject_cast<const QTextEdit*>(w)) {
        // A text panel whose scroll bar is not shown must show its whole text.
        if (t->verticalScrollBar()->isVisible()) return true;
        const int need = int(t->document()->size().height());
        *why = QStringLiteral("its text needs %1 px of height, %2 shown")
                   .arg(need)
                   .arg(t->viewport()->height());
        return need <= t->viewport()->height();
    }
    // A line edit or a combo box: its frame and one line of text.
    const int need = w->minimumSizeHint().height();
    *why = QStringLiteral("needs %1 px of height").arg(need);
    return need <= s.height();
}

// The faults of the text widgets shown under scope (scope included), in its window.
inline std::vector<std::string> faults(QWidget* scope) {
    std::vector<QWidget*> leaves;
    QList<QWidget*> all = scope->findChildren<QWidget*>();
    all.prepend(scope);
    for (QWidget* w : all)
        if (w->isVisible() && holds_text(w)) leaves.push_back(w);
    std::vector<std::string> out;
    for (QWidget* w : leaves) {
        const QRect r = in_window(w);
        QString why;
        if (r.isEmpty()) {
            out.push_back("squeezed to nothing: " + describe(w));
            continue;
        }
        if (!content_fits(w, &why))
            out.push_back("text does not fit: " + describe(w) + ": " + why.toStdString());
        for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
            if (!in_window(a).contains(r)) {
                out.push_back("cut by " + describe(a) + ": " + describe(w));
                break;
            }
            if (a->isWindow()) break;
        }
    }
    for (size_t i = 0; i < leaves.size(); ++i)
        for (size_t j = i + 1; j < leaves.size(); ++j) {
            QWidget* a = leaves[i];
            QWidget* b = leaves[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            if (in_window(a).intersects(in_window(b)))
                out.push_back("overlap: " + describe(a) + " and " + describe(b));
        }
    return out;
}

}  // namespace layout_check

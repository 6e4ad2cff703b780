// The drive hook's page steps: rows of views chosen, double-clicked, asked for their menu and
// their tool tip, actions triggered, waits on a view's rows and on a page's work, and the printout of a page's
// state (its window title, panel, button bar, tool bar, mask, buttons and fields).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <cstdio>
#include <vector>

#include "yb_gButtonBar.h"
#include "yb_gDispatcher.h"
#include "yb_gDriver.h"
#include "yb_gMainPage.h"
#include "yb_gMessage.h"
#include "yb_gPage.h"
#include "yb_gSelBox.h"
#include "yb_gToolBar.h"
#include "yb_gToolTip.h"

namespace {

void print(const QString& line) {
    fputs(line.toUtf8().constData(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// A printed value on one line.
QString flat(QString text) {
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

// Digits only, at most 9 of them.
bool number(const QString& text, int* out) {
    if (text.isEmpty() || text.size() > 9) return false;
    for (QChar c : text)
        if (!c.isDigit()) return false;
    *out = text.toInt();
    return true;
}

// "A:B[:S]": *seconds set when a third numeric field is there.
// waitfor:rows:VIEW:N[:S], waitfor:idle[:S], waitfor:answered[:PAGE][:S] and
// waitfor:replies:N[:S]: the fields of the kind, the seconds S (when given) taken off into
// *ms; a malformed S is left in place (and fails the step).
QStringList split_wait(const QString& text, int* ms) {
    QStringList parts = text.split(QLatin1Char(':'));
    const QString kind = parts.value(0);
    int fields = kind == QLatin1String("rows") ? 3 : kind == QLatin1String("replies") ? 2 : 1;
    int seconds = 0;
    // A page name is never all digits: "answered:7" gives seconds, "answered:NAME" a page.
    if (kind == QLatin1String("answered") &&
        (parts.size() > 2 || (parts.size() == 2 && !number(parts.at(1), &seconds))))
        fields = 2;
    if (parts.size() == fields + 1 && number(parts.last(), &seconds) && seconds <= 86400) {
        *ms = seconds * 1000;
        parts.removeLast();
    }
    return parts;
}

QString entries(const QMenu* menu) {
    QStringList names;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        names << (a->isEnabled() ? QString() : QStringLiteral("!")) + flat(a->text());
    }
    return names.join(QLatin1Char(','));
}

// Whether a request that page (or an object inside it; any page when page is null) posted is
// still queued or running in a main page's dispatcher. A dispatcher drops a request and hands
// its last reply to the page in one step, so once none is held every reply has been handled,
// and a request that the handling posted is already held.
bool awaits_reply(const QObject* page) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (const yb_gDispatcher* dispatcher : top->findChildren<yb_gDispatcher*>()) {
            for (const yb_gMessage* msg : dispatcher->msglist) {
                if (!page) return true;
                for (const QObject* o = msg->from.data(); o; o = o->parent())
                    if (o == page) return true;
            }
        }
    }
    return false;
}

}  // namespace

void yb_gDriver::page_filter(QObject* watched, QEvent* event) {
    if (menu_view_.isEmpty() || event->type() != QEvent::Show) return;
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu) return;
    print(QStringLiteral("MENU\t%1\t%2").arg(menu_view_, entries(menu)));
    menu_shown_ = true;
    // The menu runs its own loop: closing it ends that loop.
    QTimer::singleShot(0, menu, &QMenu::close);
}

bool yb_gDriver::run_page(const Step& step, bool* finished) {
    *finished = true;
    const QString rest = step.fields.isEmpty() ? QString() : step.fields.first();
    const bool bare = step.fields.isEmpty();
    auto scope_page = [&] { return this->scope_page(step.line); };
    auto view_row = [&](QAbstractItemView** view, QModelIndex* index) {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        // A row, or a row path ("1/0": row 0 under row 1) walked down from the view's root.
        const QStringList path = rest.mid(colon + 1).split(QLatin1Char('/'));
        std::vector<int> rows;
        for (const QString& part : path) {
            int row = 0;
            if (colon <= 0 || !number(part, &row)) {
                fail(step.line, QStringLiteral("malformed step ") + step.verb);
                return false;
            }
            rows.push_back(row);
        }
        const QString name = rest.left(colon);
        *view = qobject_cast<QAbstractItemView*>(find(name));
        if (!*view || !(*view)->model()) {
            fail(step.line, QStringLiteral("no view ") + name);
            return false;
        }
        QModelIndex at = (*view)->rootIndex();
        for (int row : rows) {
            if (auto* tree = qobject_cast<QTreeView*>(*view); tree && at.isValid()) tree->expand(at);
            at = (*view)->model()->index(row, 0, at);
            if (!at.isValid()) {
                fail(step.line, QStringLiteral("no row %1 in ").arg(rest.mid(colon + 1)) + name);
                return false;
            }
        }
        *index = at;
        // As the user's choice: straight through the selection model.
        (*view)->selectionModel()->setCurrentIndex(
            *index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    };

    if (step.verb == QLatin1String("open") && bare) {
        if (yb_gPage* page = scope_page()) page->open_page(page->objectName().toUtf8().constData(), nullptr, 1);
        return true;
    }
    if (step.verb == QLatin1String("state") && bare) {
        if (yb_gPage* page = scope_page()) page_state(page);
        return true;
    }
    if (step.verb == QLatin1String("select") || step.verb == QLatin1String("dclick")) {
        // A row path ("2/0") is a tool's own row step where a tool runs the steps; the
        // program's own drive walks it here.
        if (options_.extra && rest.mid(rest.lastIndexOf(QLatin1Char(':')) + 1).contains(QLatin1Char('/')))
            return false;
        QAbstractItemView* view = nullptr;
        QModelIndex index;
        if (view_row(&view, &index) && step.verb == QLatin1String("dclick")) Q_EMIT view->doubleClicked(index);
        return true;
    }
    if (step.verb == QLatin1String("menu")) {
        auto* view = qobject_cast<QAbstractItemView*>(find(rest));
        if (!view) {
            fail(step.line, QStringLiteral("no view ") + rest);
            return true;
        }
        menu_view_ = view->objectName();
        menu_shown_ = false;
        // A right click on the current row (the first one when none, else the middle), which
        // reaches the view through its viewport as the user's does.
        QModelIndex index = view->currentIndex();
        if (!index.isValid() && view->model()) index = view->model()->index(0, 0, view->rootIndex());
        const QPoint at = index.isValid() ? view->visualRect(index).center() : view->viewport()->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &request);
        if (!menu_shown_) print(QStringLiteral("MENU\t%1\t-").arg(menu_view_));
        menu_view_.clear();
        return true;
    }
    if (step.verb == QLatin1String("tip")) {
        // tip:VIEW:PATH, the view's name holding no colon.
        const int colon = rest.indexOf(QLatin1Char(':'));
        auto* view = colon > 0 ? qobject_cast<QAbstractItemView*>(find(rest.left(colon))) : nullptr;
        if (!view || !view->model()) {
            fail(step.line, colon > 0 ? QStringLiteral("no view ") + rest.left(colon)
                                      : QStringLiteral("malformed step tip"));
            return true;
        }
        const QString path = rest.mid(colon + 1);
        const QModelIndex index = row_at(view->model(), path);
        if (!index.isValid()) {
            fail(step.line, QStringLiteral("no row at ") + path);
            return true;
        }
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        QString shown = QStringLiteral("-");
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<yb_gToolTip*>(w) && w->isVisible()) shown = w->objectName();
        print(QStringLiteral("TIP\t%1\t%2\t%3").arg(view->objectName(), path, shown));
        return true;
    }
    if (step.verb == QLatin1String("action")) {
        auto* action = qobject_cast<QAction*>(find(rest));
        if (!action)
            fail(step.line, QStringLiteral("no action ") + rest);
        else
            action->trigger();
        return true;
    }
    if (step.verb != QLatin1String("waitfor")) return false;
    return run_wait(step, rest, finished);
}

yb_gPage* yb_gDriver::scope_page(int line) {
    auto* page = qobject_cast<yb_gPage*>(options_.scope.isEmpty() ? nullptr : find(options_.scope));
    if (!page) fail(line, QStringLiteral("no page to act on"));
    return page;
}

bool yb_gDriver::run_wait(const Step& step, const QString& rest, bool* finished) {
    auto scope_page = [&] { return this->scope_page(step.line); };
    int ms = 30000;
    QStringList parts = split_wait(rest, &ms);
    const QString kind = parts.value(0);
    if (kind != QLatin1String("rows") && kind != QLatin1String("idle") &&
        kind != QLatin1String("answered") && kind != QLatin1String("replies"))
        return false;
    bool met = false;
    if (kind == QLatin1String("answered")) {
        if (parts.size() > 2 || (parts.size() == 2 && parts.at(1).isEmpty())) {
            fail(step.line, QStringLiteral("malformed step ") + step.verb);
            return true;
        }
        // The page named, else the scope page; without either (the programs themselves), every
        // page's requests count.
        yb_gPage* page = nullptr;
        if (parts.size() == 2) {
            page = qobject_cast<yb_gPage*>(find(parts.at(1)));
            if (!page) {
                fail(step.line, QStringLiteral("no page ") + parts.at(1));
                return true;
            }
        } else if (!options_.scope.isEmpty()) {
            page = scope_page();
            if (!page) return true;
        }
        met = !awaits_reply(page);
    } else if (kind == QLatin1String("replies")) {
        int count = 0;
        if (parts.size() != 2 || !number(parts.last(), &count)) {
            fail(step.line, QStringLiteral("malformed step ") + step.verb);
            return true;
        }
        yb_gPage* page = scope_page();
        if (!page) return true;
        met = replies_.value(page) >= count;
    } else if (kind == QLatin1String("idle")) {
        if (parts.size() != 1) {
            fail(step.line, QStringLiteral("malformed step ") + step.verb);
            return true;
        }
        yb_gPage* page = scope_page();
        if (!page) return true;
        met = true;
        if (page->metaObject()->indexOfMethod("is_idle()") >= 0)
            QMetaObject::invokeMethod(page, "is_idle", Qt::DirectConnection, Q_RETURN_ARG(bool, met));
    } else {
        int rows = 0;
        if (parts.size() != 3 || !number(parts.last(), &rows)) {
            fail(step.line, QStringLiteral("malformed step ") + step.verb);
            return true;
        }
        const QString name = parts.at(1);
        auto* view = qobject_cast<QAbstractItemView*>(find(name));
        met = view && view->model() && view->model()->rowCount(view->rootIndex()) == rows;
    }
    if (met) return true;
    set_step_wait(ms);
    if (deadline_.hasExpired())
        fail(step.line, QStringLiteral("timed out waiting for ") + rest);
    else
        *finished = false;
    return true;
}

void yb_gDriver::page_state(QWidget* page) {
    print(QStringLiteral("TITLE\t") + flat(page->window()->windowTitle()));
    auto* box = page->findChild<yb_gSelBox*>();
    const QWidget* central = box ? box->central.data() : nullptr;
    print(QStringLiteral("CENTRAL\t") + (central ? central->objectName() : QStringLiteral("-")));
    QStringList bar;
    if (box && box->buttonbar && box->barstack && box->barstack->isVisibleTo(page)) {
        for (QAction* a : box->buttonbar->actions()) {
            QWidget* w = box->buttonbar->widgetForAction(a);
            if (w && a->isVisible() && qobject_cast<QAbstractButton*>(w)) bar << w->objectName();
        }
    }
    print(QStringLiteral("BAR\t") + (bar.isEmpty() ? QStringLiteral("-") : bar.join(QLatin1Char(','))));
    const bool toolbar = box && box->toolbar && box->toolbar->isEnabled();
    print(QStringLiteral("TOOLBAR\t") + (toolbar ? QLatin1Char('1') : QLatin1Char('0')));
    auto* main = qobject_cast<yb_gMainPage*>(static_cast<yb_gPage*>(page)->getMainPage());
    print(QStringLiteral("MASK\t") + (main && main->maskWidget ? QLatin1Char('1') : QLatin1Char('0')));

    // The buttons and fields the user sees on the page, in creation order.
    QList<QWidget*> shown;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        const bool kind = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                          qobject_cast<QTextEdit*>(w) || qobject_cast<QComboBox*>(w);
        if (!kind || w->objectName().isEmpty() || !w->isVisibleTo(page)) continue;
        // A combo box's own line edit is the combo box's text.
        if (qobject_cast<QComboBox*>(w->parentWidget())) continue;
        shown << w;
    }
    for (QWidget* w : shown)
        print(QStringLiteral("ENABLED\t%1\t%2").arg(w->objectName()).arg(w->isEnabled() ? 1 : 0));
    for (QWidget* w : shown)
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
            print(QStringLiteral("CHECKED\t%1\t%2").arg(w->objectName()).arg(b->isChecked() ? 1 : 0));
    for (QWidget* w : shown) {
        QString text;
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (e->echoMode() != QLineEdit::Normal) {
                print(QStringLiteral("SECRET\t%1\t%2").arg(w->objectName()).arg(e->text().size()));
                continue;
            }
            text = e->text();
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            text = t->toPlainText();
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            text = c->currentText();
        } else {
            text = static_cast<QAbstractButton*>(w)->text();
        }
        print(QStringLiteral("TEXT\t%1\t%2").arg(w->objectName(), flat(text)));
    }
}

// The drive hook's steps on item views and file dialogs: selall, check and dialog.
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include "yb_gDriver.h"
#include "yb_gGenericBrowser.h"

namespace {

// Answers the next file dialog that shows, once.
class DialogAnswer : public QObject {
public:
    static DialogAnswer& instance() {
        static auto* answer = new DialogAnswer;  // lives with the program
        return *answer;
    }
    // Arming again before a dialog shows only replaces the waiting answer. The filter sits on the
    // application because the dialog does not exist yet when the step runs.
    void arm(const QString& folder, bool accept) {
        folder_ = folder;
        accept_ = accept;
        if (!armed_) QApplication::instance()->installEventFilter(this);
        armed_ = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (!armed_ || !dialog || event->type() != QEvent::Show) return false;
        // Disarmed before the answer is given, so a later dialog goes unanswered until the next
        // arm. The answer is copied into locals, which keeps a new arm from changing the one
        // already under way.
        armed_ = false;
        QApplication::instance()->removeEventFilter(this);
        QPointer<QFileDialog> target(dialog);
        const QString folder = folder_;
        const bool accept = accept_;
        // After the dialog has shown and entered its own loop.
        QTimer::singleShot(0, dialog, [target, folder, accept] {
            // The dialog may be gone by the time the lambda runs, and the QPointer is null then.
            if (!target) return;
            if (!accept) {
                target->reject();
                return;
            }
            target->setDirectory(folder);
            target->selectFile(folder);
            static_cast<QDialog*>(target.data())->accept();  // public in QDialog
        });
        return false;
    }

private:
    bool armed_ = false;
    bool accept_ = false;
    QString folder_;
};

// The view of a step: an item view, or the view a browser shows.
QAbstractItemView* item_view(QObject* o) {
    if (auto* v = qobject_cast<QAbstractItemView*>(o)) return v;
    if (auto* b = qobject_cast<yb_gGenericBrowser*>(o))
        return qobject_cast<QAbstractItemView*>(b->get_current_view());
    return nullptr;
}

}  // namespace

// Walks a dotted row path down column 0 from the model's root: "2.0" is row 0 under row 2. An
// empty path, a sign, a non-number or a row the model lacks gives an invalid index.
QModelIndex yb_gDriver::row_at(QAbstractItemModel* model, const QString& path) {
    QModelIndex index;
    for (const QString& part : path.split(QLatin1Char('.'))) {
        bool ok = false;
        const int row = part.toInt(&ok);
        if (!ok || row < 0 || part.isEmpty() || part.startsWith(QLatin1Char('+'))) return {};
        index = model->index(row, 0, index);
        if (!index.isValid()) return {};
    }
    return index;
}

// Returns true when the verb belongs here, even if the step failed, since fail has reported that;
// false leaves the verb to the caller. The argument is cut at its first colon: "files:2.0" gives
// name "files" and arg "2.0", so a view's name can hold no colon.
bool yb_gDriver::run_more(const Step& step) {
    const QString rest = step.fields.isEmpty() ? QString() : step.fields.first();
    const int colon = rest.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? rest : rest.left(colon);
    const QString arg = colon < 0 ? QString() : rest.mid(colon + 1);

    if (step.verb == QLatin1String("selall")) {
        QObject* o = rest.isEmpty() ? nullptr : find(rest);
        // The browser is asked first because it selects by its own method and can report failure,
        // while selectAll on a plain view returns nothing to test.
        if (auto* browser = qobject_cast<yb_gGenericBrowser*>(o)) {
            if (!browser->set_selection_all()) fail(step.line, QStringLiteral("no selection in ") + rest);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(o)) {
            view->selectAll();
        } else {
            fail(step.line, QStringLiteral("no view ") + rest);
        }
        return true;
    }
    if (step.verb == QLatin1String("check")) {
        // A missing colon (-1) and an empty name (0) both count as malformed.
        QAbstractItemView* view = colon > 0 ? item_view(find(name)) : nullptr;
        if (!view || !view->model()) {
            fail(step.line, colon > 0 ? QStringLiteral("no view ") + name
                                      : QStringLiteral("malformed step check"));
            return true;
        }
        const QModelIndex index = row_at(view->model(), arg);
        if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable)) {
            fail(step.line, QStringLiteral("no check box at ") + arg);
            return true;
        }
        // What the item delegate does on a click in the box: the other state asked of the
        // model.
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // A partly checked box compares unequal to Checked, so it becomes checked.
        view->model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    if (step.verb == QLatin1String("dialog")) {
        if (rest.isEmpty()) {
            fail(step.line, QStringLiteral("malformed step dialog"));
            return true;
        }
        // The word "cancel" is reserved: a path spelled exactly so cannot be chosen.
        const bool cancel = rest == QLatin1String("cancel");
        DialogAnswer::instance().arm(cancel ? QString() : rest, !cancel);
        return true;
    }
    return false;
}

// The tray menu as one line of text, for the tests and gui_probe tray: entries in order,
// separated by tabs, a separator as "-", a submenu's entries as "SUBMENU:ENTRY".
#pragma once
#include <QAction>
#include <QMenu>
#include <QString>

namespace tt {

inline QString menu_entries(const QMenu* menu, const QString& prefix = QString()) {
    QString out;
    for (QAction* a : menu->actions()) {
        QString entry;
        if (a->menu())
            entry = menu_entries(a->menu(), prefix + a->text() + QLatin1Char(':'));
        else
            entry = a->isSeparator() ? prefix + QLatin1Char('-') : prefix + a->text();
        out += (out.isEmpty() ? QString() : QStringLiteral("\t")) + entry;
    }
    return out;
}

}  // namespace tt

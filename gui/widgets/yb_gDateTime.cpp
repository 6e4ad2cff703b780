/*
 * A date-time edit that turns its value changes into DATETIME_VC events, plus static helpers that
 * render times as text. Both slots end in yb_gWidget_send and differ only in the flag:
 * dateTimeChanged leads to changed with true, dateTimeChanged2 to changed2 with false. The
 * interface_date helpers read the default locale, so set_interface_locale must run before them for
 * the text to follow the chosen language.
 */
#include "yb_gDateTime.h"

#include <QCoreApplication>
#include <QLocale>

#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gDateTime::yb_gDateTime(QWidget* parent, const QString& name) : QDateTimeEdit(parent) {
    YB_LOG_AS("yb_gDateTime::yb_DateTime", 7, "Entering");
    yb_gWidget_init(this, name);
    // Qt emits dateTimeChanged only when the value differs, so setting the same date-time again
    // sends nothing.
    connect(this, &QDateTimeEdit::dateTimeChanged, this, &yb_gDateTime::changed);
    connect(this, &yb_gDateTime::dateTimeChanged2, this, &yb_gDateTime::changed2);
    YB_LOG_AS("yb_gDateTime::yb_DateTime", 7, "Exiting");
}

void yb_gDateTime::enable(bool on) {
    YB_LOG_AS("yb_gDateTime::enable", 3, "Entering");
    setEnabled(on);
}

QWidget* yb_gDateTime::getParentPage() {
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gPage"});
}

QString yb_gDateTime::time2string(time_t t, const QString& format) {
    return QDateTime::fromSecsSinceEpoch(qint64(t)).toString(format);
}

QString yb_gDateTime::time2string(time_t t, Qt::DateFormat format) {
    return QDateTime::fromSecsSinceEpoch(qint64(t)).toString(format);
}

void yb_gDateTime::changed(const QDateTime& value) {
    YB_LOG_AS("yb_gDateTime::changed", 7, "Entering");
    yb_gWidget_send(this, DATETIME_VC, yb_gWidget_arg(value, true));
}

void yb_gDateTime::changed2(const QDateTime& value) {
    YB_LOG_AS("yb_gDateTime::changed2", 7, "Entering");
    yb_gWidget_send(this, DATETIME_VC, yb_gWidget_arg(value, false));
}

QString yb_gDateTime::interface_date(qint64 seconds) {
    return interface_date(QDateTime::fromSecsSinceEpoch(seconds));
}

QString yb_gDateTime::interface_date(const QDateTime& when) {
    // The pattern is translated with the texts, so the date follows the interface's language.
    const QString pattern = QCoreApplication::translate("yb_gDateTime", "d MMM yyyy h:mm ap");
    // QLocale() is the default locale and supplies the month names; the pattern only fixes their
    // place.
    return QLocale().toString(when, pattern);
}

void yb_gDateTime::set_interface_locale(const QString& name, bool translated) {
    // Without a translation, name is ignored.
    QLocale::setDefault(translated ? QLocale(name) : QLocale(QLocale::English, QLocale::UnitedStates));
}

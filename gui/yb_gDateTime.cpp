/*
 * Reports every change of the date-time value to the parent and formats time stamps as local text.
 * The constructor ties Qt's own change signal to changed and the class's second signal to
 * changed2; the two differ in the by_user mark they send.
 */
#include "yb_gDateTime.h"

#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gDateTime::yb_gDateTime(QWidget* parent, const QString& name) : QDateTimeEdit(parent) {
    YB_LOG_AS("yb_gDateTime::yb_DateTime", 7, "Entering");
    yb_gWidget_init(this, name);
    // This connection is not suspended by any setter here, so setDateTime runs changed as typing
    // does, provided the value really differs.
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
    // The result depends on the local zone: 0 gives one o'clock on 1 January 1970 where the clock
    // is one hour ahead of UTC.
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

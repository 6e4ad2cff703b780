// The date-time field: every change of its value reaches the parent as DATETIME_VC (27) with
// the new date-time (kind 6). Its value is set and read with QDateTimeEdit's own setDateTime
// and dateTime, so a value the program sets arrives like the user's (by_user 1). The two
// time2string functions render seconds since 1970 (UTC) as local time.
#pragma once
#include <QDateTime>
#include <QDateTimeEdit>
#include <QString>

#include <ctime>

class yb_gDateTime : public QDateTimeEdit {
    Q_OBJECT
public:
    yb_gDateTime(QWidget* parent, const QString& name);

    void enable(bool on);
    QWidget* getParentPage();

    static QString time2string(time_t t, const QString& format);
    static QString time2string(time_t t, Qt::DateFormat format);

Q_SIGNALS:
    void dateTimeChanged2(const QDateTime& value);

protected Q_SLOTS:
    void changed(const QDateTime& value);
    void changed2(const QDateTime& value);
};

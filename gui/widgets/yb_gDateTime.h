// The date-time field: every change of its value reaches the parent as DATETIME_VC (27) with
// the new date-time (kind 6). Its value is set and read with QDateTimeEdit's own setDateTime
// and dateTime, so a value the program sets arrives like the user's (by_user 1). The two
// time2string functions render seconds since 1970 (UTC) as local time; interface_date renders
// them in the interface's language (the default locale, which set_interface_locale sets from
// the translation the program loaded) with that language's own date pattern.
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
    // "14 Dec 2026 7:54 pm" in English, "14 déc. 2026 19:54" in French.
    static QString interface_date(qint64 seconds);
    static QString interface_date(const QDateTime& when);
    // The default locale becomes that of the interface: the locale named when its translation
    // was loaded, else English (the language of the untranslated texts).
    static void set_interface_locale(const QString& name, bool translated);

Q_SIGNALS:
    void dateTimeChanged2(const QDateTime& value);

protected Q_SLOTS:
    void changed(const QDateTime& value);
    void changed2(const QDateTime& value);
};

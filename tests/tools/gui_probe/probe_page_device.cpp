// The devices page's step of gui_probe page:
//   picture:NAME   PICTURE\t<name>\t<ok|stop|none|other>\t<1|0> of a busy indicator: the
//                  picture it shows when still (the test results' pictures ":images/Ok.png"
//                  and ":images/kelno_stop2.png" as the page reduces them, none for an empty
//                  image) and whether it animates.
//   items:NAME     ITEMS\t<name>\t<the combo box's rows, "|" between them>
//   focused        FOCUS\t<the name of the page window's focus widget, - when none>
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QImage>
#include <QString>

#include <cstdio>

#include "probe_page.h"
#include "probe_show.h"
#include "yb_gImage.h"
#include "yb_gLoading.h"

namespace {

QString picture_name(const QImage& shown) {
    if (shown.isNull()) return QStringLiteral("none");
    const struct {
        const char* name;
        const char* path;
    } known[] = {{"ok", ":images/Ok.png"}, {"stop", ":images/kelno_stop2.png"}};
    for (const auto& k : known) {
        const QString path = QString::fromLatin1(k.path);
        // As the page makes it, or as the indicator shrank it since.
        if (shown == yb_gImage::reduced_image(path, 15, 15) ||
            shown == yb_gImage::reduced_image(path, shown.width(), shown.height()))
            return QString::fromLatin1(k.name);
    }
    return QStringLiteral("other");
}

int device_picture(QWidget*, const QString& fields, bool bare) {
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_gLoading* indicator = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!indicator) indicator = top->findChild<yb_gLoading*>(fields);
    if (!indicator) return SHOW_FAILED;
    printf("PICTURE\t%s\t%s\t%d\n", fields.toUtf8().constData(),
           picture_name(indicator->get_default_image()).toUtf8().constData(),
           indicator->is_loading() ? 1 : 0);
    fflush(stdout);
    return SHOW_DONE;
}

int items(QWidget*, const QString& fields, bool bare) {
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    QComboBox* box = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!box) box = top->findChild<QComboBox*>(fields);
    if (!box) return SHOW_FAILED;
    QStringList rows;
    for (int i = 0; i < box->count(); ++i) rows << box->itemText(i);
    printf("ITEMS\t%s\t%s\n", fields.toUtf8().constData(),
           rows.join(QLatin1Char('|')).toUtf8().constData());
    fflush(stdout);
    return SHOW_DONE;
}

int focused(QWidget* page, const QString&, bool bare) {
    if (!bare) return SHOW_USAGE;
    QWidget* w = page->window()->focusWidget();
    printf("FOCUS\t%s\n", w ? w->objectName().toUtf8().constData() : "-");
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_PAGE_STEP("picture", device_picture);
PROBE_PAGE_STEP("items", items);
PROBE_PAGE_STEP("focused", focused);

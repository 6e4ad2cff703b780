// The step rows:NAME of gui_probe: prints one line per top-level row of an item view,
//   ROW\t<row>\t<cell>\t<cell>...
// each cell its display text, followed by " [WxH #rrggbb]" when it has a picture (its size and
// the colour of its middle pixel), texts escaped as probe_show_escape does.
#include <QAbstractItemView>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdio>

#include "probe_show.h"

namespace {

QImage picture_of(const QVariant& v) {
    if (v.canConvert<QImage>() && v.typeId() == QMetaType::QImage) return v.value<QImage>();
    if (v.typeId() == QMetaType::QPixmap) return v.value<QPixmap>().toImage();
    if (v.typeId() == QMetaType::QIcon) {
        const QIcon icon = v.value<QIcon>();
        const QList<QSize> sizes = icon.availableSizes();
        return icon.pixmap(sizes.isEmpty() ? QSize(16, 16) : sizes.first()).toImage();
    }
    return QImage();
}

int rows(ShowHost& host, const std::vector<std::string>& f) {
    auto* view = qobject_cast<QAbstractItemView*>(probe_show_find(host, f[0]));
    if (!view || !view->model()) return SHOW_FAILED;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QString line = QStringLiteral("ROW\t%1").arg(r);
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex at = m->index(r, c);
            QString cell = QString::fromStdString(probe_show_escape(at.data().toString()));
            const QImage image = picture_of(at.data(Qt::DecorationRole));
            if (!image.isNull())
                cell += QStringLiteral(" [%1x%2 %3]")
                            .arg(image.width())
                            .arg(image.height())
                            .arg(image.pixelColor(image.width() / 2, image.height() / 2).name());
            line += QLatin1Char('\t') + cell;
        }
        printf("%s\n", line.toUtf8().constData());
    }
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_SHOW_STEP("rows", 1, 1, rows);

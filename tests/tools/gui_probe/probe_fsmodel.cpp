/*
 * Exercises yb_gTreeModelFS without a view, in two commands. The canvas command has the model
 * compose flat-coloured pictures and then searches the result for those colours to learn where
 * each part landed. The fsmodel command builds a model over a folder's entries, asks for each
 * decoration once, and runs the event loop until no thumbnail is pending or the time is up, then
 * prints one line per row. Both check their arguments before creating the application object that
 * the model work relies on.
 */
#include "probe_models.h"
#include "probe_exit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "probe_image.h"
#include "yb_gApplication.h"
#include "yb_gTreeModelFS.h"
#include "yb_list.h"

namespace {

int fsmodel_usage() {
    fputs("usage: gui_probe canvas IW IH PW PH [--badge BW BH] [--shadow] [--out FILE]\n"
          "       gui_probe fsmodel DIR [--icon-mode] [--size W H]\n",
          stderr);
    return USAGE;
}

// The fill is needed because a QImage made from a size starts with undefined pixels.
QImage plain(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The bounding box of the canvas pixels of exactly that colour; empty when none.
QRect painted(const QImage& canvas, QColor colour) {
    // Starts empty and grows by one pixel's rectangle per match: hits at (2,3) and (5,4) give x 2,
    // y 3, width 4, height 2. The match is exact, alpha included, so pixels blended by scaling or
    // a shadow are left out.
    QRect box;
    const QRgb want = colour.rgba();
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.pixel(x, y) == want) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

int probe_canvas(int argc, char** argv) {
    // argv: gui_probe canvas IW IH PW PH [--badge BW BH] [--shadow] [--out FILE]
    int iw, ih, pw, ph, bw = 0, bh = 0;
    // The argument count is tested first so that argv[2] to argv[5] exist. The image size may be
    // 0, while the picture needs at least 1 by 1.
    if (argc < 6 || !probe_int(argv[2], 0, kMaxSide, &iw) ||
        !probe_int(argv[3], 0, kMaxSide, &ih) || !probe_int(argv[4], 1, kMaxSide, &pw) ||
        !probe_int(argv[5], 1, kMaxSide, &ph))
        return fsmodel_usage();
    bool shadow = false;
    const char* out = nullptr;
    for (int i = 6; i < argc; ++i) {
        // With fewer than two values after it, --badge fails this test and falls through to the
        // usage text.
        if (strcmp(argv[i], "--badge") == 0 && i + 2 < argc) {
            if (!probe_int(argv[i + 1], 1, kMaxSide, &bw) ||
                !probe_int(argv[i + 2], 1, kMaxSide, &bh))
                return fsmodel_usage();
            i += 2;
        } else if (strcmp(argv[i], "--shadow") == 0) {
            shadow = true;
        } else if (strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            return fsmodel_usage();
        }
    }
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    // No list and no columns are given, since only the image size and the composing call are used
    // here.
    yb_gTreeModelFS model(nullptr, nullptr, {}, {});
    model.set_image_size(iw, ih);
    // Told apart on the canvas by their colours.
    const QColor picture_colour(70, 130, 180), badge_colour(230, 20, 20);
    // A width of 0 can only mean that --badge was not given, as its values start at 1; the model
    // then gets a null image.
    const QImage badge = bw ? plain(bw, bh, badge_colour) : QImage();
    const QImage canvas = model.data_disp_image(plain(pw, ph, picture_colour), badge, shadow);
    if (canvas.isNull()) {
        printf("CANVAS\t0\n");
        return FAILED;
    }
    printf("CANVAS\t%d\n", canvas.width());
    // If no pixel kept the exact colour, the empty box prints as four zeros.
    const QRect picture = painted(canvas, picture_colour);
    printf("PICTURE\t%d\t%d\t%d\t%d\n", picture.x(), picture.y(), picture.width(),
           picture.height());
    const QRect badge_at = painted(canvas, badge_colour);
    if (badge_at.isEmpty())
        printf("BADGE\tnone\n");
    else
        printf("BADGE\t%d\t%d\n", badge_at.x(), badge_at.y());
    // Written after the measurements, so a failed save still leaves them printed but makes the
    // exit code 1.
    if (out && !canvas.save(QString::fromLocal8Bit(out), "PNG")) {
        fprintf(stderr, "cannot write %s\n", out);
        return FAILED;
    }
    return DONE;
}

int probe_fsmodel(int argc, char** argv) {
    // argv: gui_probe fsmodel DIR [--icon-mode] [--size W H]
    if (argc < 3) return fsmodel_usage();
    bool icon_mode = false;
    int w = 100, h = 80;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--icon-mode") == 0) {
            icon_mode = true;
        } else if (strcmp(argv[i], "--size") == 0 && i + 2 < argc) {
            if (!probe_int(argv[i + 1], 1, kMaxSide, &w) ||
                !probe_int(argv[i + 2], 1, kMaxSide, &h))
                return fsmodel_usage();
            i += 2;
        } else {
            return fsmodel_usage();
        }
    }
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    if (!dir.exists()) {
        fprintf(stderr, "no folder %s\n", argv[2]);
        return FAILED;
    }
    const QByteArray folder = dir.absolutePath().toUtf8();
    yb_list* list = yb_list_newlist();
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        // Files and folders, hidden ones included, become rows in name order, all with the same
        // absolute folder as CPNT_DIR.
        yb_elem* e = yb_list_addelem(list, nullptr);
        yb_list_addprop(e, "CPNT_NAME", entry.fileName().toUtf8().constData());
        yb_list_addprop(e, "CPNT_DIR", folder.constData());
        yb_list_addprop(e, "CPNT_TYPE", entry.isDir() ? "D" : "F");
    }
    yb_gTreeModelFS model(nullptr, list, {QStringLiteral("CPNT_NAME")}, {QStringLiteral("Name")});
    // From here on the elements are reached through the model's elem_from_index(), not through
    // this list.
    yb_list_del(list);
    model.set_display_image(true);
    model.set_image_size(w, h);
    model.set_icon_size(20, 20, icon_mode);
    auto pending = [&model](int row) {
        return model.index(row, 0).data(YB_ROLE_IMAGE_PENDING).toBool();
    };
    // Every decoration asked once starts the thumbnail requests; the loop brings them in.
    for (int row = 0; row < model.rowCount(); ++row) model.index(row, 0).data(Qt::DecorationRole);
    // The 30 seconds cover all rows together, not each one.
    QDeadlineTimer deadline(30000);
    auto any_pending = [&] {
        for (int row = 0; row < model.rowCount(); ++row)
            if (pending(row)) return true;
        return false;
    };
    while (any_pending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again after the loop, so a thumbnail that arrived just as the time ran out still
    // counts.
    const bool done = !any_pending();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        yb_elem* e = model.elem_from_index(index);
        const char* size = yb_list_getprop(e, "IMAGE_SIZE");
        // A decoration that is missing or cannot be converted to a QImage gives a null image and
        // prints as 0x0.
        const QImage decoration = index.data(Qt::DecorationRole).value<QImage>();
        const QVariant cursor = index.data(YB_ROLE_CURSOR);
        char cursor_text[16] = "-";
        // The dash stays when the model gives no cursor, which keeps that apart from a cursor
        // numbered 0.
        if (cursor.isValid()) snprintf(cursor_text, sizeof cursor_text, "%d", cursor.toInt());
        printf("ROW\t%s\t%s\t%dx%d\t%s\t%d\n", yb_list_getprop(e, "CPNT_NAME"), size ? size : "-",
               decoration.width(), decoration.height(), cursor_text, pending(row) ? 1 : 0);
    }
    // The rows are printed even after a timeout; a last column of 1 shows which ones were still
    // waiting.
    if (!done) fprintf(stderr, "rows still pending after 30 s\n");
    return done ? DONE : FAILED;
}

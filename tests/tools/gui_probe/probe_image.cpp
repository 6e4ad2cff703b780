/*
 * Runs the image helpers and the thumbnail worker on given files or generated pictures and prints
 * the sizes they give as tab-separated lines. Each subcommand checks its arguments first, then
 * makes or reads an image, calls the helper and turns a null result into a failing exit status.
 * For thumbnails, requests go to the worker with pointers to the model's rows, and answers are
 * matched by those same addresses. The rows must therefore exist before the first request and
 * outlive the worker. A last in-memory image marks the end of the queue, and its answer ends the
 * event loop.
 */
#include "probe_image.h"
#include "probe_exit.h"

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QObject>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "yb_gApplication.h"
#include "yb_gImage.h"
#include "yb_gThreadImage.h"
#include "yb_gThumbSink.h"

namespace {

int image_usage() {
    fputs(
        "usage: gui_probe image reduce W H MAXW MAXH\n"
        "       gui_probe image reduce-file FILE MAXW MAXH\n"
        "       gui_probe image disp W H BW BH [--shadow] [--out FILE]\n"
        "       gui_probe image make W H FILE\n"
        "       gui_probe thumbs SIZE FILE...\n",
        stderr);
    return USAGE;
}

QImage image_picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(70, 130, 180));
    return image;
}

// A null image also gets its line, with size 0 x 0; only the exit status tells failure.
int print_size(const QImage& image) {
    printf("SIZE\t%d\t%d\n", image.width(), image.height());
    return image.isNull() ? FAILED : DONE;
}

int disp(int argc, char** argv) {
    // argv: gui_probe image disp W H BW BH [--shadow] [--out FILE]
    int w, h, bw, bh;
    // The count is tested first because the later tests read up to argv[6]. Box sides may be zero
    // or negative, so the helpers can be tried with an empty box too.
    if (argc < 7 || !probe_int(argv[3], 1, kMaxSide, &w) || !probe_int(argv[4], 1, kMaxSide, &h) ||
        !probe_int(argv[5], -kMaxSide, kMaxSide, &bw) ||
        !probe_int(argv[6], -kMaxSide, kMaxSide, &bh))
        return image_usage();
    bool shadow = false;
    const char* out = nullptr;
    // An --out in last place has no file name after it and ends in the usage text like an unknown
    // option.
    for (int i = 7; i < argc; ++i) {
        if (strcmp(argv[i], "--shadow") == 0)
            shadow = true;
        else if (strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = argv[++i];
        else
            return image_usage();
    }
    const QImage canvas = yb_gImage::data_disp_image(image_picture(w, h), QSize(bw, bh), shadow);
    const QRect at = yb_gImage::data_disp_rect(QSize(w, h), QSize(bw, bh));
    printf("SIZE\t%d\t%d\n", canvas.width(), canvas.height());
    printf("IMAGE\t%d\t%d\t%d\t%d\n", at.x(), at.y(), at.width(), at.height());
    if (canvas.isNull()) return FAILED;
    if (out && !canvas.save(QString::fromLocal8Bit(out), "PNG")) {
        fprintf(stderr, "cannot write %s\n", out);
        return FAILED;
    }
    return DONE;
}

// A W x H gradient with its size written in its middle, saved in the format of FILE's suffix.
int make(int argc, char** argv) {
    // argv: gui_probe image make W H FILE
    int w, h;
    if (argc != 6 || !probe_int(argv[3], 1, kMaxSide, &w) || !probe_int(argv[4], 1, kMaxSide, &h))
        return image_usage();
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(240, 180, 60));
    painter.fillRect(image.rect(), gradient);
    QFont font = painter.font();
    // The smaller of a sixth of the width and a third of the height, but at least 8 pixels: 640 x
    // 480 gives min(106, 160) = 106, while 20 x 20 gives min(3, 6) = 3, raised to 8.
    font.setPixelSize(std::max(8, std::min(w / 6, h / 3)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("%1 x %2").arg(w).arg(h));
    // Drawing has to be finished before the image is written.
    painter.end();
    const QString file = QString::fromLocal8Bit(argv[5]);
    if (!image.save(file)) {
        fprintf(stderr, "cannot write %s\n", argv[5]);
        return FAILED;
    }
    printf("SIZE\t%d\t%d\n", w, h);
    return DONE;
}

// The model's side of the thumbnail worker: prints what comes back and ends the event loop
// when the closing request (an image after the files) is answered.
class ThumbModel : public QObject, public yb_gThumbSink {
    Q_OBJECT
public:
    std::vector<std::unique_ptr<QPersistentModelIndex>> rows;  // one per file, then the closing one
    int thumbs = 0;

    // Compares addresses, not the indexes' contents, as every index here is default-constructed
    // and they would all be equal. Returns 0 for an address that is not in rows.
    int position(const QPersistentModelIndex* index) const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get() == index) return static_cast<int>(i) + 1;
        return 0;
    }
    // Needs at least one row; probe_thumbs fills the list before it sends any request.
    bool closing(const QPersistentModelIndex* index) const { return index == rows.back().get(); }

public Q_SLOTS:
    void update_data(QPersistentModelIndex* index, QImage image) override {
        // The closing answer is neither printed nor counted, so thumbs can be compared with the
        // number of files.
        if (closing(index)) {
            QCoreApplication::exit(DONE);
            return;
        }
        ++thumbs;
        printf("THUMB\t%d\t%d\t%d\n", position(index), image.width(), image.height());
        // Flushed per line so that a reader on a pipe sees each thumbnail as it arrives.
        fflush(stdout);
    }
    void loading_canceled(QPersistentModelIndex* index) override {
        // After a timeout the closing request may be cancelled as well; it stands for no file and
        // gets no line.
        if (closing(index)) return;
        printf("REMOVED\t%d\n", position(index));
        fflush(stdout);
    }
};

}  // namespace

bool probe_int(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old value would spoil a good
    // number.
    errno = 0;
    const long v = strtol(text, &end, 10);
    // Refuses empty text (end == text) and trailing characters such as the x of 12x. The range is
    // tested on the long, before the cast could cut it, and *out stays untouched on failure.
    if (errno || end == text || *end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

int probe_image(int argc, char** argv) {
    if (argc < 3) return image_usage();
    // The image format plug-ins are found through the application.
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    const char* what = argv[2];
    int w, h, max_w, max_h;
    if (strcmp(what, "reduce") == 0) {
        if (argc != 7 || !probe_int(argv[3], 1, kMaxSide, &w) ||
            !probe_int(argv[4], 1, kMaxSide, &h) ||
            !probe_int(argv[5], -kMaxSide, kMaxSide, &max_w) ||
            !probe_int(argv[6], -kMaxSide, kMaxSide, &max_h))
            return image_usage();
        return print_size(yb_gImage::reduced_image(image_picture(w, h), max_w, max_h));
    }
    if (strcmp(what, "reduce-file") == 0) {
        if (argc != 6 || !probe_int(argv[4], -kMaxSide, kMaxSide, &max_w) ||
            !probe_int(argv[5], -kMaxSide, kMaxSide, &max_h))
            return image_usage();
        return print_size(yb_gImage::reduced_image(QString::fromLocal8Bit(argv[3]), max_w, max_h));
    }
    if (strcmp(what, "disp") == 0) return disp(argc, argv);
    if (strcmp(what, "make") == 0) return make(argc, argv);
    return image_usage();
}

int probe_thumbs(int argc, char** argv) {
    int size;
    if (argc < 4 || !probe_int(argv[2], 0, kMaxSide, &size)) return image_usage();
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    ThumbModel model;
    model.setObjectName(QStringLiteral("model"));
    auto thread = std::make_unique<yb_gThreadImage>(&model, QStringLiteral("threadImage"), size);
    const int files = argc - 3;
    // One row more than files: for two files this makes rows 0, 1 and 2, the last for the closing
    // request. No row may be added later, since closing() goes by rows.back().
    for (int i = 0; i <= files; ++i)
        model.rows.push_back(std::make_unique<QPersistentModelIndex>());
    for (int i = 0; i < files; ++i)
        thread->process(model.rows[i].get(), QString::fromLocal8Bit(argv[3 + i]));
    // Served after every file: its answer says the worker is through them.
    QImage closing(1, 1, QImage::Format_ARGB32);
    closing.fill(Qt::transparent);
    thread->process(model.rows.back().get(), closing);
    // Ends the loop with FAILED if the closing answer does not come; the requests left are then
    // reported when the worker is destroyed.
    QTimer::singleShot(30000, &app, [] {
        fprintf(stderr, "no end after 30 s\n");
        QCoreApplication::exit(FAILED);
    });
    const int status = app.exec();
    thread.reset();  // reports the requests still open
    // Reaching the closing answer is not enough: a file without a thumbnail leaves the count
    // short.
    return status == DONE && model.thumbs == files ? DONE : FAILED;
}

#include "probe_image.moc"

/*
 * Shows one picture at a time between a button bar and a strip of file facts, and keeps a buffer
 * of rows already asked for. display_image finds or adds the file's row in buffer_model and makes
 * it current; real_display_image fills the strip and asks the model for the picture, which may
 * queue a load. The model answers later through update_image or loading_canceled, and both end the
 * animation if the row is the current one. buffer_files and buffer_indexes are parallel lists,
 * entry n of one belonging to entry n of the other, so they must change together. Zooming sets a
 * new box in the model and asks again, while rotation works on the kept picture only.
 */
#include "yb_gImageViewer.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStandardItem>
#include <QWheelEvent>

#include <cerrno>
#include <cstdlib>

#include "yb_gDateTime.h"
#include "yb_gApplication.h"
#include "yb_gDrawnZone.h"
#include "yb_gEvent.h"
#include "yb_gFile.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gLoading.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModelFS.h"
#include "yb_gWidget.h"
#include "yb_handles.h"
#include "yb_log.h"

namespace {

// The first show of any viewer of the process measures the image area; later shows do not.
bool first_show_pending = true;

// A signed 64-bit decimal property; 0 when missing or unreadable.
qint64 prop_int64(yb_elem* elem, const char* name) {
    const char* text = yb_list_getprop(elem, name);
    if (!text) return 0;
    // strtoll reports overflow through errno and does not reset it on success, so an old error
    // must be cleared first. Trailing text is not an error: "12abc" gives 12.
    errno = 0;
    const long long value = strtoll(text, nullptr, 10);
    return errno ? 0 : qint64(value);
}

// A label of the strip: plain text (names come from remote lists), shown.
void show_text(yb_gLabel* label, const QString& text) {
    label->setText(text);
    label->show();
}

}  // namespace

// Builds the model first, then the bar, the picture frame and the strip, and lays them out at the
// end. The widgets and the model get this viewer or one of its children as parent, so the
// destructor deletes none of them.
yb_gImageViewer::yb_gImageViewer(QWidget* parent, const QString& name, int mode)
    : yb_gFrame(parent, name) {
    static const char* const L = "yb_gImageViewer::yb_gImageViewer";
    YB_LOG_AS(L, 7, "Entering (mode %d)", mode);
    yb_gWidget_init(this, name);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Until the first sizing the box is the whole free screen area, or 0 x 0 when there is no
    // screen.
    image_size = screen ? screen->availableGeometry().size() : QSize(0, 0);
    YB_LOG_AS(L, 7, "IMAGE SIZE %d,%d", image_size.width(), image_size.height());

    buffer_model = new yb_gTreeModelFS(this, nullptr, {QStringLiteral("CPNT_DISP")},
                                       {tr("name")});
    buffer_model->set_display_image(true);
    buffer_model->set_image_size(image_size.width(), image_size.height(), false);
    buffer_model->set_icon_size(image_size.width(), image_size.height(), false);
    // These two connections bring the answers of the loader; the destructor cuts them before the
    // members go.
    connect(buffer_model, &yb_gTreeModelThread::update_data_signal, this,
            &yb_gImageViewer::update_image);
    connect(buffer_model, &yb_gTreeModelThread::loading_canceled_signal, this,
            &yb_gImageViewer::loading_canceled);

    ptb_toolbar = new yb_gToolBar(this, QStringLiteral("ptb_toolbar"));
    ptb_toolbar->setIconSize(QSize(20, 20));
    ptb_toolbar->setPalette(yb_gApplication::panelPalette);
    // The buttons get no connection here: a click arrives in event() as PUSHBUTTON_CK and is told
    // apart by comparing the sender with these pointers. A new button therefore needs a branch
    // there as well.
    auto button = [this](const char* widget_name, const char* icon, const QString& text) {
        auto* b = new yb_gToolButton(ptb_toolbar, QString::fromLatin1(widget_name),
                                     QString::fromLatin1(icon), text);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        return b;
    };
    ptb_first = button("ptb_first", ":images/player/kelno_player_first.png", tr("First"));
    ptb_left = button("ptb_left", ":images/player/kelno_player_left.png", tr("Prev"));
    ptb_right = button("ptb_right", ":images/player/kelno_player_right.png", tr("Next"));
    ptb_last = button("ptb_last", ":images/player/kelno_player_end.png", tr("Last"));
    ptb_rotate_left =
        button("ptb_rotate_left", ":images/player/kelno_player_rotate_left.png", QStringLiteral("-90"));
    ptb_rotate_right = button("ptb_rotate_right", ":images/player/kelno_player_rotate_right.png",
                              QStringLiteral("+90"));
    ptb_zoom_in = button("ptb_zoom_in", ":images/player/kelno_zoom_in.png", tr("Zoom in"));
    ptb_zoom_out = button("ptb_zoom_out", ":images/player/kelno_zoom_out.png", tr("Zoom out"));
    ptb_best = button("ptb_best", ":images/player/kelno_player_best.png", tr("Best"));
    ptb_close = button("ptb_close", ":images/toolbar/kelno_close.png", tr("Close"));
    QFont small = ptb_first->font();
    small.setPointSize(8);
    // The point size is set on a copy of the first button's font, so the other font properties
    // stay as they were.
    for (yb_gToolButton* b : {ptb_first, ptb_left, ptb_right, ptb_last, ptb_rotate_left,
                              ptb_rotate_right, ptb_zoom_in, ptb_zoom_out, ptb_best, ptb_close})
        b->setFont(small);

    auto spacer = [this](int width) {
        auto* space = new yb_gLabel(this, QStringLiteral("space"), QString());
        space->setMinimumWidth(width);
        return space;
    };
    ptb_toolbar->addWidget(spacer(1));
    ptb_toolbar->addWidget(ptb_first);
    ptb_toolbar->addWidget(ptb_left);
    ptb_toolbar->addWidget(ptb_right);
    ptb_toolbar->addWidget(ptb_last);
    ptb_toolbar->addSeparator();
    ptb_toolbar->addWidget(ptb_rotate_left);
    ptb_toolbar->addWidget(ptb_rotate_right);
    ptb_toolbar->addSeparator();
    ptb_toolbar->addWidget(ptb_zoom_in);
    ptb_toolbar->addWidget(ptb_zoom_out);
    ptb_toolbar->addWidget(ptb_best);
    ptb_toolbar->addWidget(spacer(10));
    ptb_toolbar->addWidget(ptb_close);
    ptb_toolbar->setStyleSheet(
        QStringLiteral("yb_gToolBar {background-color: palette(window); border-top: 1 outset "
                       "palette(mid); border-bottom: 1 outset palette(dark);}   yb_gToolButton { "
                       "color: %1;}")
            .arg(yb_gApplication::highlightDarkColor.name(), 0, QLatin1Char(' ')));

    pf_viewer = new yb_gFrame(this, QStringLiteral("pf_viewer"));
    loading = new yb_gLoading(pf_viewer, QStringLiteral("loading"), QImage());
    pl_image = new yb_gLabel(pf_viewer, QStringLiteral("pl_image"), QString());
    pl_image->setCursor(Qt::PointingHandCursor);
    // The picture sits in the middle of the frame, whatever room the label gets.
    pl_image->setAlignment(Qt::AlignCenter);
    // The stack shows one page at a time, the animation or the picture. draw_image asks it which
    // page is up, so pages are switched only through set_loading and unset_loading, which keep
    // is_loading in step.
    stack_layout = new QStackedLayout();
    stack_layout->addWidget(loading);
    stack_layout->addWidget(pl_image);
    stack_layout->setCurrentWidget(pl_image);
    stack_layout->setAlignment(pl_image, Qt::AlignHCenter | Qt::AlignVCenter);
    pf_viewer->setLayout(stack_layout);

    pw_infozone = new yb_gDrawnZone(this, QStringLiteral("pw_infozone"));
    auto strip_label = [this](const char* widget_name, int min_width, int max_width) {
        auto* label = new yb_gLabel(pw_infozone, QString::fromLatin1(widget_name), QString());
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(min_width);
        label->setMaximumWidth(max_width);
        return label;
    };
    // The date, size and pixel texts take at least their usual width and as much as their
    // text needs: a date with its hour and "am" or "pm" was cut at 80 pixels.
    pl_iz_filename = strip_label("pl_iz_filename", 120, 200);
    pl_iz_modtime = strip_label("pl_iz_modtime", 80, QWIDGETSIZE_MAX);
    pl_iz_size = strip_label("pl_iz_size", 50, QWIDGETSIZE_MAX);
    pl_iz_pixels = strip_label("pl_iz_pixels", 60, QWIDGETSIZE_MAX);
    QFont strip_font = pl_iz_size->font();
    strip_font.setPointSize(9);
    for (yb_gLabel* label : {pl_iz_filename, pl_iz_modtime, pl_iz_size, pl_iz_pixels})
        label->setFont(strip_font);
    // Equal minimum and maximum fix the height of the strip at the font height plus 4 pixels, for
    // example 19 for a font 15 pixels high. A label that is hidden or shown thus does not change
    // the room that image_area leaves for the picture.
    const int strip_height = QFontMetrics(strip_font).height() + 4;
    pw_infozone->setMinimumHeight(strip_height);
    pw_infozone->setMaximumHeight(strip_height);
    auto* strip = new QHBoxLayout();
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(10);
    // This stretch and the equal one after the labels share the spare width, which keeps the texts
    // in the middle.
    strip->addStretch(10);
    for (yb_gLabel* label : {pl_iz_filename, pl_iz_modtime, pl_iz_size, pl_iz_pixels})
        strip->addWidget(label);
    strip->addStretch(10);
    pw_infozone->setLayout(strip);

    auto* grid = new QGridLayout();
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // A column span of -1 reaches to the last column, so the bar and the strip take the full width
    // while the picture frame has the middle cell.
    grid->addWidget(ptb_toolbar, 0, 0, 1, -1);
    grid->addWidget(pf_viewer, 2, 1);
    grid->addWidget(pw_infozone, 4, 0, 1, -1);
    // Rows 1 and 3 and columns 0 and 2 hold no widget: with equal stretch they share the spare
    // room and keep the frame centred when a zoom makes it smaller than the area.
    grid->setRowStretch(1, 2);
    grid->setRowStretch(3, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(2, 2);
    setLayout(grid);
    setStyleSheet(QStringLiteral("yb_gFrame {background-color: palette(window);}"));
    YB_LOG_AS(L, 7, "Exiting");
}

yb_gImageViewer::~yb_gImageViewer() {
    YB_LOG_AS("yb_gImageViewer::~yb_gImageViewer", 7, "Entering");
    // The model goes with the children; no answer of its loader reaches this viewer any more.
    if (buffer_model) buffer_model->disconnect(this);
    buffer_files.clear();
    buffer_indexes.clear();
    current_index = QPersistentModelIndex();
    YB_LOG_AS("yb_gImageViewer::~yb_gImageViewer", 7, "Exiting");
}

// Gives the area measured in showEvent, not the present size, so zooming does not change what the
// viewer asks of its parent's layout.
QSize yb_gImageViewer::sizeHint() const {
    YB_LOG_AS("yb_gImageViewer::sizeHint", 7, "Entering");
    YB_LOG_AS("yb_gImageViewer::sizeHint", 7, "Normal end (%d,%d)", first_show_size.width(),
              first_show_size.height());
    return first_show_size;
}

QSize yb_gImageViewer::minimumSizeHint() const {
    YB_LOG_AS("yb_gImageViewer::minimumSizeHint", 7, "Entering");
    YB_LOG_AS("yb_gImageViewer::minimumSizeHint", 7, "Normal end (%d,%d)",
              first_show_size.width(), first_show_size.height());
    return first_show_size;
}

// Starts the animation, finds or makes the row of the file, then shows what is known of it. A true
// result does not mean that the picture is on screen: for a new file it usually comes later,
// through update_image. Each failure leaves through fail, so the animation never outlasts a
// refused call.
bool yb_gImageViewer::display_image(yb_elem* elem) {
    static const char* const L = "yb_gImageViewer::display_image";
    YB_LOG_AS(L, 7, "Entering");
    set_loading();
    auto fail = [this] {
        unset_loading();
        YB_BADEND_AS("yb_gImageViewer::display_image", 7);
        return false;
    };
    if (!elem) return fail();
    yb_list_displayelem_with_level(elem, 0, 7);
    const char* dir = yb_list_getprop(elem, "CPNT_DIR");
    const char* name = yb_list_getprop(elem, "CPNT_NAME");
    char path[YB_CPNT_PATH_MAX];
    // The joined path is the key of the buffer; an element without directory or name, or whose
    // path cannot be joined, has no key and is refused.
    if (!dir || !name || !yb_gFile::join_cpnt(dir, name, path)) return fail();
    const QString key = QString::fromUtf8(path);

    if (buffer_files.contains(key)) {
        YB_LOG_AS(L, 7, "Found image '%s' in the buffer", path);
        // Ended before real_display_image is called, because that method takes no picture from the
        // model while is_loading is set.
        unset_loading();
    } else {
        YB_LOG_AS(L, 7, "New image to load '%s'", path);
        // The model is given a copy in a list of its own, so the caller's element stays in the
        // caller's list. The smart pointer frees the temporary list on each way out of this block.
        yb_list_ptr list(yb_list_newlist());
        yb_elem* copy = list ? yb_list_addelem(list.get(), nullptr) : nullptr;
        if (!copy || !yb_list_copy_elem2elem(copy, elem)) return fail();
        QModelIndex at;
        if (!buffer_model->update(0, list.get(), copy, &at) || !at.isValid()) return fail();
        // A persistent index follows its row when insert_item removes an older one and the rows
        // shift; the plain index would go stale. insert_item stores a copy, so this local one may
        // end with the block.
        QPersistentModelIndex row(at);
        if (!insert_item(&row, key)) return fail();
    }

    // Looked up only now, since an insertion may have dropped the first entry and moved the others
    // down by one.
    const qsizetype pos = buffer_files.indexOf(key);
    if (pos < 0) return fail();
    // A buffered entry can outlive its row, so being found in the list is not enough.
    if (!buffer_indexes.at(pos).isValid()) return fail();
    current_index = buffer_indexes.at(pos);
    if (!real_display_image()) return fail();
    // A row the model queued nothing for (no picture file, an unsupported suffix, a picture
    // already loaded) never gets an answer: nothing to wait for.
    const QStandardItem* item = buffer_model->itemFromIndex(current_index);
    if (!item || !item->data(YB_ROLE_IMAGE_PENDING).toBool()) unset_loading();
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// The picture passed in is ignored; the one shown comes from the model, as in the overload without
// it.
bool yb_gImageViewer::display_image(yb_elem* elem, const QImage& unused) {
    Q_UNUSED(unused);
    return display_image(elem);
}

// Turns add up in image, so two calls with 90 give 180 degrees. The model keeps its picture
// unturned: once real_display_image takes that one again, for example after a zoom, the turn is
// gone.
bool yb_gImageViewer::display_image(int angle) {
    YB_LOG_AS("yb_gImageViewer::display_image", 7, "Entering: angle=%d", angle);
    image = yb_gImage::rotate(image, angle);
    draw_image();
    YB_LOG_AS("yb_gImageViewer::display_image", 7, "Normal end");
    return true;
}

bool yb_gImageViewer::rotate_image(int angle) {
    return display_image(angle);
}

// Refreshes the strip and, outside the animation, the picture of the current row. It is called for
// a new row, after a load and after each change of the box, and fails without touching the labels
// when there is no live row or its element has no name.
bool yb_gImageViewer::real_display_image() {
    static const char* const L = "yb_gImageViewer::real_display_image";
    YB_LOG_AS(L, 7, "Entering");
    const QStandardItem* item =
        current_index.isValid() ? buffer_model->itemFromIndex(current_index) : nullptr;
    if (!item) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    const QVariant value = item->data(YB_ROLE_ELEM);
    // The row stores its element as a bare pointer inside the variant; it is only borrowed here
    // and must not be freed.
    auto* elem = value.isValid() && value.canConvert<void*>()
                     ? static_cast<yb_elem*>(value.value<void*>())
                     : nullptr;
    if (!elem) {
        YB_LOG_AS(L, 7, "Can't get pelem from index");
        YB_BADEND_AS(L, 7);
        return false;
    }
    const char* name = yb_list_getprop(elem, "CPNT_NAME");
    if (!name) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    show_text(pl_iz_filename, QString::fromUtf8(name));

    const qint64 bytes = prop_int64(elem, "CPNT_SIZE");
    // prop_int64 gives 0 for a missing or unreadable value too, so the label is hidden rather than
    // showing a zero; the label of an empty file is hidden as well.
    if (bytes != 0)
        show_text(pl_iz_size, yb_gFile::size2string(bytes));
    else
        pl_iz_size->hide();

    const qint64 mtime = prop_int64(elem, "CPNT_MTIME");
    if (mtime != 0)
        show_text(pl_iz_modtime, yb_gDateTime::interface_date(mtime));
    else
        pl_iz_modtime->hide();

    if (const char* pixels = yb_list_getprop(elem, "IMAGE_SIZE"))
        show_text(pl_iz_pixels, QString::fromUtf8(pixels));
    else
        pl_iz_pixels->hide();

    // The first ask of a row queues its load (and writes IMAGE_SIZE, read at the next refresh)
    // and answers with a stand-by picture: while the animation runs, the picture on screen
    // stays the one kept, so that a failed load leaves it, and a rotation turns it.
    const QVariant picture = buffer_model->data(current_index, Qt::DecorationRole);
    // An answer of another type, such as an icon or nothing at all, leaves the kept picture as it
    // is.
    if (picture.typeId() == QMetaType::QImage && !is_loading) {
        image = picture.value<QImage>();
        draw_image();
    }
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// Puts the kept picture on the label. When the viewer is hidden or the animation page is up,
// nothing is drawn and the call still counts as a success, since image keeps the picture for a
// later call; only a null picture is a failure.
bool yb_gImageViewer::draw_image() {
    static const char* const L = "yb_gImageViewer::draw_image";
    YB_LOG_AS(L, 7, "Entering");
    if (!isVisible() || stack_layout->currentWidget() == loading) {
        YB_LOG_AS(L, 7, "Normal end (nothing to draw now)");
        return true;
    }
    if (image.isNull()) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    pl_image->setPixmap(QPixmap::fromImage(image));
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// Adds a row to the buffer and drops the oldest entry when the buffer is too full. Age is the
// order of insertion: showing a buffered file again does not make it younger.
bool yb_gImageViewer::insert_item(QPersistentModelIndex* index, const QString& path) {
    static const char* const L = "yb_gImageViewer::insert_item";
    YB_LOG_AS(L, 7, "Entering");
    if (!index || !index->isValid()) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    // Tested before the append, so the lists settle at buffer_max + 1 entries: with a buffer_max
    // of 10, the entry added to 10 makes 11, and from then on each addition drops one first.
    if (buffer_files.size() > buffer_max) {
        YB_LOG_AS(L, 7, "Buffer exceed, freeing some space");
        // Both entries leave the lists before the row leaves the model, so the lists do not point
        // to a removed row.
        const QString oldest = buffer_files.takeFirst();
        const QPersistentModelIndex row = buffer_indexes.takeFirst();
        YB_LOG_AS(L, 7, "removing : '%s'", oldest.toUtf8().constData());
        if (row.isValid()) buffer_model->remove_index(row);
    }
    YB_LOG_AS(L, 7, "inserting file %s", path.toUtf8().constData());
    buffer_files.append(path);
    buffer_indexes.append(*index);
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// Sets the box of the picture and asks for the current row again. A side of 0 is refused and
// changes nothing.
bool yb_gImageViewer::set_image_size(int width, int height) {
    static const char* const L = "yb_gImageViewer::set_image_size";
    YB_LOG_AS(L, 7, "Entering: width=%d,height=%d", width, height);
    if (width == 0 || height == 0) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    image_size = QSize(width, height);
    // Equal minimum and maximum pin the frame to the box, and the empty cells of the grid take the
    // rest.
    pf_viewer->setMinimumSize(image_size);
    pf_viewer->setMaximumSize(image_size);
    // The model must know the new box before the next line asks it for the picture.
    buffer_model->set_image_size(width, height, false);
    // The result is not used: without a current row there is nothing to refresh, but the new box
    // is kept for the next picture.
    real_display_image();
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

// The room left for the picture: a viewer of 800 x 600 with a bar of 50 and a strip of 20 pixels
// gives 800 x 530.
QSize yb_gImageViewer::image_area() const {
    return QSize(width(), height() - ptb_toolbar->height() - pw_infozone->height());
}

bool yb_gImageViewer::set_image_zoom_in(int percent) {
    YB_LOG_AS("yb_gImageViewer::set_image_zoom_in", 7, "Entering");
    // The percentage is taken of the present box in whole pixels, so steps compound: 400 wide
    // grows by 10 percent to 440, then to 484.
    int w = image_size.width() + image_size.width() * percent / 100;
    int h = image_size.height() + image_size.height() * percent / 100;
    const QSize area = image_area();
    // If one side passes the area, both are set to it: in an area of 800 x 530, a box of 760 x 500
    // would become 836 x 550 and ends at 800 x 530.
    if (w > area.width() || h > area.height()) {
        w = area.width();
        h = area.height();
    }
    set_image_size(w, h);
    YB_LOG_AS("yb_gImageViewer::set_image_zoom_in", 7, "Normal end");
    return true;
}

bool yb_gImageViewer::set_image_zoom_out(int percent) {
    YB_LOG_AS("yb_gImageViewer::set_image_zoom_out", 7, "Entering");
    // A step out does not undo a step in, as it is taken of the larger box: 400 grows to 440 and
    // comes back to 396.
    int w = image_size.width() - image_size.width() * percent / 100;
    int h = image_size.height() - image_size.height() * percent / 100;
    // The floor is 100 x 70, and one side below it sets both: 105 x 80 less 10 percent is 95 x 72,
    // which becomes 100 x 70.
    if (w < 100 || h < 70) {
        w = 100;
        h = 70;
    }
    set_image_size(w, h);
    YB_LOG_AS("yb_gImageViewer::set_image_zoom_out", 7, "Normal end");
    return true;
}

bool yb_gImageViewer::set_image_best_size() {
    YB_LOG_AS("yb_gImageViewer::set_image_best_size", 7, "Entering");
    YB_LOG_AS("yb_gImageViewer::set_image_best_size", 7, "border : %d",
              ptb_toolbar->height() + pw_infozone->height());
    const QSize area = image_area();
    set_image_size(area.width(), area.height());
    YB_LOG_AS("yb_gImageViewer::set_image_best_size", 7, "Normal end");
    return true;
}

bool yb_gImageViewer::set_loading() {
    YB_LOG_AS("yb_gImageViewer::set_loading", 7, "Entering");
    // Repeated calls do nothing and are not counted, so a single unset_loading ends the animation
    // however often it was asked for.
    if (!is_loading) {
        is_loading = true;
        loading->set_loading();
        stack_layout->setCurrentWidget(loading);
        update();
        updateGeometry();
    }
    return true;
}

bool yb_gImageViewer::unset_loading() {
    YB_LOG_AS("yb_gImageViewer::unset_loading", 7, "Entering");
    if (is_loading) {
        is_loading = false;
        // The picture page must be up before anything is drawn, as draw_image skips its work while
        // the animation page is current. The label still holds its last pixmap, which shows again
        // at once.
        stack_layout->setCurrentWidget(pl_image);
        loading->unset_loading();
        update();
        updateGeometry();
    }
    return true;
}

bool yb_gImageViewer::stop_loading() {
    YB_LOG_AS("yb_gImageViewer::stop_loading", 5, "Entering");
    if (!buffer_model) {
        YB_BADEND_AS("yb_gImageViewer::stop_loading", 5);
        return false;
    }
    buffer_model->stop_loading();
    // Ends the animation here without relying on a cancel notice for the current row; if such a
    // notice came first, this call does nothing.
    unset_loading();
    YB_LOG_AS("yb_gImageViewer::stop_loading", 5, "Normal end");
    return true;
}

// Stops the loads before the rows they belong to are cleared, then empties both lists.
// current_index is left alone, which is why its users test isValid, and the last picture stays in
// image and on the label.
bool yb_gImageViewer::clear() {
    YB_LOG_AS("yb_gImageViewer::clear", 7, "Entering");
    stop_loading();
    buffer_model->clear();
    buffer_files.clear();
    buffer_indexes.clear();
    YB_LOG_AS("yb_gImageViewer::clear", 7, "Normal end");
    return true;
}

// Only asks to be closed: the viewer neither hides nor deletes itself, and what happens next is up
// to the receiver of PANEL_CLOSE.
bool yb_gImageViewer::myclose() {
    YB_LOG_AS("yb_gImageViewer::myclose", 7, "Entering");
    yb_gWidget_send(this, PANEL_CLOSE, yb_gWidget_arg(false, false));
    return true;
}

bool yb_gImageViewer::set_viewer_mask(bool on) {
    YB_LOG_AS("yb_gImageViewer::set_viewer_mask", 7, "Entering (%d)", on ? 1 : 0);
    // No mask is computed here: update() brings a paint event, and paintEvent applies the mask
    // while this flag is set.
    viewer_mask = on;
    updateGeometry();
    update();
    return true;
}

// Takes the arrival as a notice only: the picture is read back from the model, together with the
// strip, whose pixel text may be known by now. Answers for other rows are ignored.
void yb_gImageViewer::update_image(QPersistentModelIndex* index, QImage loaded) {
    Q_UNUSED(loaded);
    YB_LOG_AS("yb_gImageViewer::update_image", 7, "Entering");
    // Two invalid persistent indexes compare equal: only a live row can be the current one.
    if (!index || !index->isValid() || !current_index.isValid() || *index != current_index)
        return;
    // Must come first, since real_display_image neither takes nor draws a picture while the
    // animation runs.
    unset_loading();
    real_display_image();
}

// Forgets a row whose load was cancelled, so that the next display_image of that file finds no
// entry, adds a new row and loads it again. Only the two lists change here; the row itself is not
// removed from the model.
void yb_gImageViewer::loading_canceled(QPersistentModelIndex* index) {
    static const char* const L = "yb_gImageViewer::loading_canceled";
    YB_LOG_AS(L, 7, "Entering");
    if (!index || !index->isValid()) return;
    // The awaited picture will not come: the previous one stays, the animation stops.
    if (current_index.isValid() && *index == current_index) unset_loading();
    yb_elem* elem = buffer_model->elem_from_index(*index);
    const char* dir = elem ? yb_list_getprop(elem, "CPNT_DIR") : nullptr;
    const char* name = elem ? yb_list_getprop(elem, "CPNT_NAME") : nullptr;
    char path[YB_CPNT_PATH_MAX];
    if (!dir || !name || !yb_gFile::join_cpnt(dir, name, path)) return;
    // The entry of this very row: a stale notice never drops a newer entry of the same file.
    const qsizetype pos = buffer_indexes.indexOf(*index);
    if (pos < 0 || buffer_files.at(pos) != QString::fromUtf8(path)) {
        YB_LOG_AS(L, 7, "Did not find file %s in the buffer", path);
        return;
    }
    YB_LOG_AS(L, 7, "Found file %s to remove in the buffer", path);
    buffer_files.removeAt(pos);
    buffer_indexes.removeAt(pos);
}

void yb_gImageViewer::sort(int column, Qt::SortOrder order) {
    YB_LOG_AS("yb_gImageViewer::sort", 7, "Entering (%d, %d): nothing to do", column, int(order));
}

// Acts on the clicks of the viewer's own buttons. First, previous, next and last are sent on as
// events, since the viewer holds no list of files to step through; rotation, zoom and closing are
// dealt with here.
bool yb_gImageViewer::event(QEvent* e) {
    if (e->type() != YB_GEVENT_TYPE) return QFrame::event(e);
    // The cast is valid only because the type was tested above.
    auto* ev = static_cast<yb_gEvent*>(e);
    YB_LOG_AS("yb_gImageViewer::event", 7, "Entering (code %d)", ev->code);
    if (ev->code == PUSHBUTTON_CK) {
        QObject* from = ev->sender;
        bool matched = true;
        if (from == ptb_left)
            yb_gWidget_send(this, IMAGEVIEWER_LCK, yb_gWidget_arg(false, false));
        else if (from == ptb_right)
            yb_gWidget_send(this, IMAGEVIEWER_RCK, yb_gWidget_arg(false, false));
        else if (from == ptb_first)
            yb_gWidget_send(this, IMAGEVIEWER_FCK, yb_gWidget_arg(false, false));
        else if (from == ptb_last)
            yb_gWidget_send(this, IMAGEVIEWER_ECK, yb_gWidget_arg(false, false));
        else if (from == ptb_rotate_left)
            display_image(-90);
        else if (from == ptb_rotate_right)
            display_image(90);
        else if (from == ptb_close)
            myclose();
        else if (from == ptb_zoom_in)
            set_image_zoom_in(10);
        else if (from == ptb_zoom_out)
            set_image_zoom_out(10);
        else if (from == ptb_best)
            set_image_best_size();
        else
            matched = false;
        // Only a click of a known button is used up; one from another sender goes on below like
        // any other code.
        if (matched) {
            ev->accept();
            return true;
        }
    }
    // Left unaccepted: the application's delivery carries it on to the parent.
    return QFrame::event(e);
}

// Cuts the viewer down to the picture frame and the previous and next buttons; what lies outside
// is neither drawn nor clickable. The buttons are children of the bar, so their places must be
// mapped into the viewer's coordinates.
void yb_gImageViewer::apply_mask() {
    auto in_viewer = [this](const QWidget* w) {
        return QRect(w->mapTo(this, QPoint(0, 0)), w->size());
    };
    QRegion mask(in_viewer(pf_viewer));
    mask += in_viewer(ptb_left);
    mask += in_viewer(ptb_right);
    setMask(mask);
}

void yb_gImageViewer::paintEvent(QPaintEvent* e) {
    Q_UNUSED(e);
    // Applied again at each paint, because a zoom or a layout pass moves the frame without
    // resizing the viewer.
    if (viewer_mask) apply_mask();
}

void yb_gImageViewer::resizeEvent(QResizeEvent* e) {
    if (viewer_mask) apply_mask();
    QWidget::resizeEvent(e);
}

// A double click on the picture asks to close the viewer; one elsewhere is ignored and so passes
// to the parent widget.
void yb_gImageViewer::mouseDoubleClickEvent(QMouseEvent* e) {
    YB_LOG_AS("yb_gImageViewer::mouseDoubleClickEvent", 7, "Entering");
    // The label's rectangle in this viewer's coordinates, those of the event.
    const QRect shown(pl_image->mapTo(this, QPoint(0, 0)), pl_image->size());
    if (shown.contains(e->position().toPoint())) {
        myclose();
        e->accept();
    } else {
        e->ignore();
    }
}

void yb_gImageViewer::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    YB_LOG_AS("yb_gImageViewer::wheelEvent", 7, "Entering %d", delta);
    const QPoint at = e->position().toPoint();
    // The bar and the strip are direct children, so their geometry is already in the event's
    // coordinates. The wheel over them does not zoom and is left to the parent.
    if (ptb_toolbar->geometry().contains(at) || pw_infozone->geometry().contains(at)) {
        e->ignore();
        return;
    }
    // Only the sign of the movement counts: a delta of 120 and one of 240 both give one step of 10
    // percent.
    if (delta > 0)
        set_image_zoom_in(10);
    else
        set_image_zoom_out(10);
    e->accept();
}

void yb_gImageViewer::showEvent(QShowEvent* e) {
    QFrame::showEvent(e);
    if (!first_show_pending) return;
    first_show_pending = false;
    // Measured here because the viewer, the bar and the strip have their real sizes only once
    // shown; the picture box is then opened to this same area.
    first_show_size = image_area();
    YB_LOG_AS("yb_gImageViewer::showEvent", 7, "Orginal size width=%d, height=%d",
              first_show_size.width(), first_show_size.height());
    set_image_best_size();
}

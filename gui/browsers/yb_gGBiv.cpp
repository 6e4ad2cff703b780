/*
 * Shows the files of a shared album in the file browser's three views, and in the masked panel
 * where the current file belongs and whether it is on this machine. The constructor builds the
 * file browser without models, lays the panel out again, then makes the thumbnail buffer and the
 * view model. The file browser's mf_display_image buffers an element and comes back through the
 * virtual mf_real_display_image, which fills the panel from the buffered row and ends with
 * show_availability, which reads the shown view's current element instead. The destructor clears
 * both model pointers before the base destructors run.
 */
#include "yb_gGBiv.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPixmap>
#include <QStackedWidget>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "yb_gBold.h"
#include "yb_gEvent.h"
#include "yb_gFile.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gMaskedPanel.h"
#include "yb_gProgressBar.h"
#include "yb_gToolTip.h"
#include "yb_gTreeModelIV.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_gViewTree.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// A label of the panel: plain text, since names and folders come from other users.
yb_gLabel* plain_label(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* label = new yb_gLabel(parent, QString::fromLatin1(name), text);
    // Qt's default format guesses from the text, so a name that looks like HTML would be drawn as
    // HTML.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The font is copied from another widget on purpose: pl_status, for instance, takes the font of
// pl_location and differs from it in nothing but what is set here.
void set_points(QWidget* widget, const QFont& from, int points) {
    QFont font = from;
    font.setPointSize(points);
    widget->setFont(font);
}

// CPNT_SIZE as a decimal 64-bit number; 0 when missing or unreadable.
qint64 size_of(yb_elem* elem) {
    const char* text = yb_list_getprop(elem, "CPNT_SIZE");
    if (!text) return 0;
    char* end = nullptr;
    errno = 0;
    // Reading stops at the first character that is no digit, so "2048 x" gives 2048, while "abc"
    // leaves end at text and gives 0. The panel hides the size line for 0.
    const long long n = strtoll(text, &end, 10);
    return end == text ? 0 : n;
}

}  // namespace

// The labels for picture, name, size and time already exist when the body starts: the file
// browser's constructor made them, and they are placed again here rather than made anew.
yb_gGBiv::yb_gGBiv(QWidget* parent, const QString& name, const QStringList& propnames,
                   const QStringList& headers)
    : yb_gGBfs(parent, name, propnames, headers, nullptr, false) {
    yb_gWidgetTrace trace("yb_gGBiv::yb_gGBiv", 7);
    // The panel is laid out again: the album browser shows no modification time.
    delete masked_panel->layout();
    // It stays a child of the panel but gets no cell in the new grid, so it has to be hidden or it
    // would be drawn loose over the other labels.
    modtime_label->hide();

    pl_folder = plain_label(masked_panel, "pl_folder");
    pl_folder->setPixmap(QPixmap::fromImage(
        yb_gImage::reduced_image(QStringLiteral(":images/folder_brown.png"), 15, 15)));
    pl_folder->hide();
    pl_location = plain_label(masked_panel, "pl_location");
    // mf_real_display_image reads this limit back as the width a long folder is shortened to.
    pl_location->setMaximumWidth(400);
    pl_location->hide();
    pl_thestatus = plain_label(masked_panel, "pl_thestatus", tr("status:"));
    pl_thestatus->hide();
    pl_thestatus->setEnabled(false);
    // Two pages share the status line: pl_status for texts and the link, progress_page for a
    // partly downloaded file. show_availability picks the page.
    status_stack = new QStackedWidget(this);
    status_stack->setObjectName(yb_gWidget_name(this, QStringLiteral("status_stack")));
    pl_status = new yb_gLabel(this, QStringLiteral("pl_status"), QString());
    // The status line holds the download link; its texts are the browser's own.
    pl_status->setTextFormat(Qt::RichText);
    pl_status->setMaximumWidth(400);
    pl_p_status = plain_label(this, "pl_p_status");
    pl_p_status->setMaximumWidth(200);
    ppr_p_status = new yb_gProgressBar(this, QStringLiteral("ppr_p_status"), 0, 100);
    ppr_p_status->setFixedWidth(100);
    ppr_p_status->setMaximumHeight(15);
    ppr_p_status->setTextVisible(true);
    progress_page = new QWidget(this);
    progress_page->setObjectName(yb_gWidget_name(this, QStringLiteral("progress_page")));
    auto* progress_box = new QHBoxLayout(progress_page);
    progress_box->setSpacing(3);
    progress_box->addWidget(pl_p_status, 0, Qt::AlignRight);
    progress_box->addWidget(ppr_p_status, 10, Qt::AlignLeft);
    status_stack->addWidget(pl_status);
    status_stack->addWidget(progress_page);
    status_stack->setCurrentWidget(pl_status);

    set_points(pl_thestatus, pl_thestatus->font(), 8);
    set_points(size_label, size_label->font(), 8);
    set_points(modtime_label, size_label->font(), 8);
    set_points(pl_status, pl_location->font(), 9);
    set_points(pl_location, pl_location->font(), 9);

    // Qt refuses a second layout on a widget, so this works only because the file browser's layout
    // was deleted first.
    auto* grid = new QGridLayout(masked_panel);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->addWidget(image_label, 0, 0);
    auto* text = new QVBoxLayout();
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addSpacing(10);
    text->addWidget(filename_label, 1);
    text->addWidget(size_label, 1);
    auto* where = new QHBoxLayout();
    where->setSpacing(3);
    where->addWidget(pl_folder, 0, Qt::AlignRight);
    where->addWidget(pl_location, 10, Qt::AlignLeft);
    text->addLayout(where, 1);
    auto* status = new QHBoxLayout();
    status->setSpacing(3);
    status->addWidget(pl_thestatus, 0, Qt::AlignRight);
    status->addWidget(status_stack, 10, Qt::AlignLeft);
    text->addLayout(status, 1);
    text->addStretch(10);
    // Hanging the text column into the installed grid also makes its widgets children of
    // masked_panel, status_stack included, which was created under the browser.
    grid->addLayout(text, 0, 1, 1, -1, Qt::AlignLeft);
    grid->setColumnStretch(1, 10);
    masked_panel->updateGeometry();
    masked_panel->update();

    // The buffer keeps the sizes it is given now; a later image size reaches the views only.
    auto* buffer = new yb_gTreeModelIV(this, nullptr, {QStringLiteral("CPNT_NAME")}, {tr("name")});
    buffer->set_display_image(true);
    buffer->set_image_size(image_size.width(), image_size.height(), true);
    buffer->set_icon_size(image_size.width(), image_size.height(), true);
    buffer_model = buffer;
    // Both slots are the file browser's. When the thumbnail of current_image arrives,
    // mf_update_image fills the panel again through the virtual mf_real_display_image, so this
    // class's version runs.
    connect(buffer, &yb_gTreeModelThread::update_data_signal, this, &yb_gGBfs::mf_update_image);
    connect(buffer, &yb_gTreeModelThread::loading_canceled_signal, this,
            &yb_gGBfs::mf_loading_canceled);

    // update_view works on model without testing it, so create_model has to come first. The icon
    // view is the one shown at the start.
    create_model(propnames, headers);
    update_view(pvi_gb);
}

// Runs before the destructors of the file browser and the generic browser, which look at the same
// pointers. What is deleted or given away here must therefore be null when they start.
yb_gGBiv::~yb_gGBiv() {
    yb_gWidgetTrace trace("yb_gGBiv::~yb_gGBiv", 7);
    if (view_model) {
        // The views let go of the model before it goes.
        pvl_gb->release_model();
        pvi_gb->release_model();
        pvt_gb->release_model();
        delete view_model;
        view_model = nullptr;
    }
    // All three pointed to or worked on the deleted model. With model null the generic browser's
    // destructor skips its own release and delete.
    fs_model = nullptr;
    model = nullptr;
    selection_model = nullptr;
    // Deleting a layout leaves its widgets alive; they remain children of the panel.
    delete masked_panel->layout();
    // A Qt child of the browser, it goes with it; the file browser must not delete it. Its
    // loader reports the open loads cancelled while it goes: nobody listens any more.
    disconnect(buffer_model, nullptr, this, nullptr);
    buffer_model = nullptr;
}

yb_gTreeModelIV* yb_gGBiv::get_model() {
    return view_model;
}

// The three pointers must name the same model: the generic browser works through model, the file
// browser through fs_model and this class through view_model. The selection model is shared last,
// because a Qt view accepts one only if it belongs to the model the view already shows.
int yb_gGBiv::create_model(const QStringList& propnames, const QStringList& headers) {
    yb_gWidgetTrace trace("yb_gGBiv::create_model", 7);
    view_model = new yb_gTreeModelIV(this, nullptr, propnames, headers);
    fs_model = view_model;
    model = view_model;
    pvt_gb->set_model(view_model);
    pvl_gb->set_model(view_model);
    pvi_gb->set_model(view_model);
    selection_model = pvt_gb->selectionModel();
    pvl_gb->setSelectionModel(selection_model);
    pvi_gb->setSelectionModel(selection_model);
    return 1;
}

int yb_gGBiv::mf_display_image(yb_elem* elem) {
    YB_LOG_AS("yb_gGBiv::mf_display_image", 7, "Entering");
    // Buffering is the file browser's; the panel is filled by this class's operation.
    return yb_gGBfs::mf_display_image(elem);
}

int yb_gGBiv::mf_real_display_image() {
    static const char* const L = "yb_gGBiv::mf_real_display_image";
    YB_LOG_AS(L, 7, "Entering");
    // The name, size, folder and picture come from the copy buffered when the file was first
    // shown; the availability (show_availability) from the view's current element.
    yb_elem* elem = current_image.isValid() && buffer_model
                        ? buffer_model->elem_from_index(current_image)
                        : nullptr;
    // A persistent index turns invalid when its row is removed, so an entry evicted from the
    // buffer ends here as well.
    if (!elem) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    const char* name = yb_list_getprop(elem, "CPNT_NAME");
    if (!name) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    filename_label->setText(QString::fromUtf8(name));
    const qint64 size = size_of(elem);
    if (size != 0) {
        size_label->setText(yb_gFile::size2string(size));
        size_label->show();
    } else {
        size_label->hide();
    }
    if (const char* dir = yb_list_getprop(elem, "CPNT_DIR")) {
        // A long folder is shortened in its middle to the line's width, whole in the tip.
        const QString where = QString::fromUtf8(dir);
        pl_location->setText(pl_location->fontMetrics().elidedText(where, Qt::ElideMiddle,
                                                                   pl_location->maximumWidth()));
        pl_location->setToolTip(yb_gToolTip::literal(where));
        pl_location->show();
        pl_folder->show();
    } else {
        pl_location->hide();
        pl_folder->hide();
    }
    const QImage picture = buffer_model->data(current_image, Qt::DecorationRole).value<QImage>();
    // A null picture leaves the label as it is.
    if (!picture.isNull()) image_label->setPixmap(QPixmap::fromImage(picture));

    const int done = show_availability();
    YB_LOG_AS(L, 7, done ? "Normal end" : "Bad end");
    return done;
}

// Answers 0 when there is no current element, when it lacks its folder or name, or when the size
// of a file found here can't be read; the status line may have been changed by then.
int yb_gGBiv::show_availability() {
    static const char* const L = "yb_gGBiv::show_availability";
    // Read from the shown view's current element, which may have changed since it was buffered.
    yb_elem* elem = get_current_elem();
    const char* dir = elem ? yb_list_getprop(elem, "CPNT_DIR") : nullptr;
    const char* name = elem ? yb_list_getprop(elem, "CPNT_NAME") : nullptr;
    if (!dir || !name) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    yb_gAlbumFile file;
    file.locate(elem, dir, name);
    // Back to the text page first, since the file shown before may have left the progress page in
    // front.
    status_stack->setCurrentWidget(pl_status);
    status_stack->show();
    pl_thestatus->show();
    if (file.place == yb_gAlbumFile::not_here) {
        QString text;
        // The first case that holds wins, so a programmed download is reported even for an album
        // not subscribed to. The properties are tested for being there, not for their value.
        if (yb_gAlbumFile::download_programmed(elem))
            text = tr("File download is programmed.");
        else if (!yb_list_getprop(elem, "ALBUMMGT_ID"))
            text = tr("Subscribe to this album to get all the files.");
        else if (yb_list_getprop(elem, "ALBUMMGT_AUTOSYNC"))
            text = tr("This file is not available on your machine.");
        else if (!yb_list_getprop(elem, "DOWNLOADING"))
            text = tr("<a href=\"download\">Click here to get the file</a></p>");
        else
            text = tr("File download is programmed.");
        pl_status->setText(text);
        return 1;
    }
    pl_status->setText(tr("This file is on your machine"));
    qint64 local = 0, full = 0;
    if (!file.local_size(&local)) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    // Without a shared size the file counts as complete, and the text set above stays.
    if (yb_gAlbumFile::shared_size(elem, &full) && local < full) {
        status_stack->setCurrentWidget(progress_page);
        pl_p_status->setText(tr("Partially downloaded"));
        // Multiplied before dividing, as whole numbers would otherwise give 0: 300 of 1200 bytes
        // is 30000 / 1200 = 25. Since local is below full the bar stays under 100; 1199 of 1200
        // gives 99.
        ppr_p_status->setValue(int(local * 100 / full));
    }
    return 1;
}

// Events of other types go straight to the file browser. Of its own type, a single case ends here;
// the double click is looked at for the log and then passed on like the rest.
bool yb_gGBiv::event(QEvent* e) {
    static const char* const L = "yb_gGBiv::event";
    if (e->type() != YB_GEVENT_TYPE) return yb_gGBfs::event(e);
    auto* ev = static_cast<yb_gEvent*>(e);
    YB_LOG_AS(L, 7, "Entering with %s", yb_gEvent::name(ev->code).toUtf8().constData());
    if (ev->kind == YB_GEVENT_GUI && ev->code == VIEWLIST_2C) {
        // Diagnostics only; the file browser decides what the double click opens.
        const QModelIndex index = get_current_index();
        yb_elem* elem = index.isValid() ? view_model->elem_from_index(index) : nullptr;
        if (!index.isValid())
            YB_LOG_AS(L, 3, "Can't get default index");
        else if (!elem)
            YB_LOG_AS(L, 3, "Can't get PELEM from index");
        else if (!yb_list_getprop(elem, "CPNT_TYPE"))
            YB_LOG_AS(L, 3, "Can't get CPNT_TYPE property");
    } else if (ev->kind == YB_GEVENT_GUI && ev->code == VIEWLIST_VC &&
               ev->sender != get_current_view()) {
        // Stopped before the file browser sees it, so that a view out of sight does not drive what
        // the browser shows.
        ev->accept();
        YB_LOG_AS(L, 7, "Normal end");
        return true;
    }
    const bool done = yb_gGBfs::event(e);
    YB_LOG_AS(L, 7, "Normal end");
    return done;
}

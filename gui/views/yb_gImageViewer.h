// The picture player: one image at a time in a centred image area, under a player tool bar
// (First, Prev, Next, Last, -90, +90, Zoom in, Zoom out, Best, Close) and above a strip with the
// file's name, modification time, size and pixel dimensions.
//
// Pictures are read in the background by a buffer model of its own (a yb_gTreeModelFS whose
// loader keeps each picture at full size and serves it fitted into image_size). The last few
// pictures stay buffered, keyed by their full path, first in first out: the buffer evicts its
// oldest entry before an insertion once it holds more than buffer_max entries (so four at most).
// While a new picture loads, a busy animation stands in for the image label.
//
// The viewer walks no listing: its First, Prev, Next and Last buttons go to its parent as
// IMAGEVIEWER_FCK, _LCK, _RCK and _ECK, Close and a double click on the picture as PANEL_CLOSE,
// each with the viewer as sender and a bool false argument; the parent answers with
// display_image(elem) or leaves the viewer. Every other GUI event from its children goes on up.
//
// Buffer rows are held as persistent index values, so an evicted or cleared entry stays safe to
// compare. GUI thread only.
#pragma once
#include <QImage>
#include <QList>
#include <QPersistentModelIndex>
#include <QSize>
#include <QString>
#include <QStringList>

#include "yb_gFrame.h"
#include "yb_gSortHost.h"
#include "yb_list.h"

class QStackedLayout;
class yb_gDrawnZone;
class yb_gLabel;
class yb_gLoading;
class yb_gToolBar;
class yb_gToolButton;
class yb_gTreeModelFS;

class yb_gImageViewer : public yb_gFrame, public yb_gSortHost {
    Q_OBJECT
public:
    // mode has no effect (the browser passes 1, the pages 0). image_size starts as the primary
    // screen's available size. Neither shows nor hides the viewer.
    yb_gImageViewer(QWidget* parent, const QString& name, int mode);
    ~yb_gImageViewer() override;

    // Both give first_show_size: (0, 0) until the first show of any viewer in the process.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Shows the picture of a file record (CPNT_DIR and CPNT_NAME): from the buffer at once, or
    // as a new buffer entry whose load runs behind the busy animation. False (animation
    // stopped, previous picture and current_index kept) for a record without a path, a refused
    // path, or a row the buffer model will not take. A record for which nothing gets queued
    // (no picture file) ends the animation at once.
    bool display_image(yb_elem* elem);
    // The same; the picture argument is not read (callers that pass one).
    bool display_image(yb_elem* elem, const QImage& unused);
    // Turns the shown copy by angle degrees; a refresh from the model shows it unturned again.
    // True.
    bool display_image(int angle);
    bool rotate_image(int angle);
    // Fills the strip from current_index's row and takes its picture from the buffer model.
    // False when there is no current row, no element or no CPNT_NAME.
    bool real_display_image();
    // Puts image into the image label, unless hidden or loading (true); false for no image.
    bool draw_image();
    // Appends a buffer entry (a copy of *index) for path, evicting the oldest one (and its
    // model row) first when the buffer holds more than buffer_max. False for an invalid index.
    bool insert_item(QPersistentModelIndex* index, const QString& path);

    // The fitting box: pf_viewer is fixed to it and the buffer model serves pictures fitted
    // into it; then a refresh. False, nothing changed, when a side is 0.
    bool set_image_size(int width, int height);
    // By percent of the box, clamped to the image area (zoom in) or to 100 x 70 (zoom out),
    // integer arithmetic. True.
    bool set_image_zoom_in(int percent);
    bool set_image_zoom_out(int percent);
    // The box becomes the image area. True.
    bool set_image_best_size();
    // The image area: the viewer's width by its height less the tool bar's and the strip's.
    QSize image_area() const;

    // The busy animation in place of the image label, and back. True.
    bool set_loading();
    bool unset_loading();
    // Withdraws every queued load and shows the image label; false without a buffer model.
    bool stop_loading();
    // stop_loading, then an empty buffer and buffer model; what is shown stays. True.
    bool clear();
    // Reports PANEL_CLOSE to the parent. True.
    bool myclose();
    // Mask mode: only the image frame and the Prev and Next buttons stay visible. True.
    bool set_viewer_mask(bool on);

    bool viewer_mask = false;
    bool is_loading = false;
    QSize image_size;
    QSize first_show_size{0, 0};
    QImage image;
    QStackedLayout* stack_layout = nullptr;
    yb_gLoading* loading = nullptr;
    yb_gLabel* pl_image = nullptr;
    yb_gFrame* pf_viewer = nullptr;
    yb_gToolButton* ptb_close = nullptr;
    yb_gToolButton* ptb_left = nullptr;
    yb_gToolButton* ptb_right = nullptr;
    yb_gToolButton* ptb_first = nullptr;
    yb_gToolButton* ptb_last = nullptr;
    yb_gToolButton* ptb_rotate_left = nullptr;
    yb_gToolButton* ptb_rotate_right = nullptr;
    yb_gToolButton* ptb_zoom_in = nullptr;
    yb_gToolButton* ptb_zoom_out = nullptr;
    yb_gToolButton* ptb_best = nullptr;
    yb_gToolBar* ptb_toolbar = nullptr;
    yb_gDrawnZone* pw_infozone = nullptr;
    yb_gLabel* pl_iz_filename = nullptr;
    yb_gLabel* pl_iz_modtime = nullptr;
    yb_gLabel* pl_iz_size = nullptr;
    yb_gLabel* pl_iz_pixels = nullptr;
    // The entry shown or awaited; invalid until the first successful look-up, and again once
    // its row has left the buffer model.
    QPersistentModelIndex current_index;
    int buffer_max = 3;
    // Full paths of the buffered pictures, oldest first, and their buffer-model rows.
    QStringList buffer_files;
    QList<QPersistentModelIndex> buffer_indexes;
    yb_gTreeModelFS* buffer_model = nullptr;

public Q_SLOTS:
    // A picture was loaded for index: shown when it is the current entry's.
    void update_image(QPersistentModelIndex* index, QImage image);
    // The load of index was withdrawn: its entry leaves the buffer; when it was the awaited
    // one, the animation stops.
    void loading_canceled(QPersistentModelIndex* index);
    // The buffer model's sort requests: the buffer keeps its insertion order.
    void sort(int column, Qt::SortOrder order) override;

protected Q_SLOTS:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

protected:
    void wheelEvent(QWheelEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void apply_mask();
};

// The album image browser: the file browser turned to a shared album's files as a subscriber
// has them on this machine. The album's files are rows of an album image model
// (yb_gTreeModelIV) shown in the three views, the icon view first. For the file under the
// cursor the information panel shows its picture, name and size, the local folder the file
// belongs in (a folder icon and the path) and whether it is on this machine:
//
//   on the machine (CPNT_DIR, or else CPNT_DIR_OLD_VERSION, joined with CPNT_NAME is a regular
//   file), partly downloaded when smaller than SHAREFILE_FILESIZE (a percentage bar); not on
//   the machine, the first that holds of: download programmed (SHARE_SD or SHARE_ID), not
//   subscribed (no ALBUMMGT_ID), synchronised automatically (ALBUMMGT_AUTOSYNC), the link
//   "download" (no DOWNLOADING), requested (DOWNLOADING).
//
// The link is the panel's only action: its activation reaches the page as LABEL_LCK with the
// browser as sender and "download" as argument; the page requests the file, marks the element
// DOWNLOADING and calls mf_real_display_image. The browser itself sends no request.
//
// Names, folders and locations come from other users and show as plain text; only the status
// line is rich text, and it only ever holds the browser's own texts. GUI thread only.
#pragma once
#include <QString>
#include <QStringList>

#include "yb_gGBfs.h"
#include "yb_gTreeModelIV.h"

class QStackedWidget;
class yb_gProgressBar;

class yb_gGBiv : public yb_gGBfs {
    Q_OBJECT
public:
    yb_gGBiv(QWidget* parent, const QString& name, const QStringList& propnames,
             const QStringList& headers);
    ~yb_gGBiv() override;

    // view_model.
    yb_gTreeModelIV* get_model() override;
    // view_model made (no rows), held as fs_model and model too, and given to the tree, list
    // and icon views, which share the tree view's selection model. 1.
    int create_model(const QStringList& propnames, const QStringList& headers);
    // Buffers elem's file (a new row of buffer_model when new) and shows it.
    int mf_display_image(yb_elem* elem) override;
    // Name, size, location and picture from current_image's buffered row; then the
    // availability of the shown view's current element. 0 when a step fails; what was set
    // before it stays.
    int mf_real_display_image() override;

    yb_gTreeModelIV* view_model = nullptr;
    yb_gLabel* pl_location = nullptr;
    yb_gLabel* pl_folder = nullptr;
    yb_gLabel* pl_status = nullptr;
    yb_gLabel* pl_thestatus = nullptr;
    yb_gLabel* pl_p_status = nullptr;
    yb_gProgressBar* ppr_p_status = nullptr;
    QWidget* progress_page = nullptr;
    QStackedWidget* status_stack = nullptr;

protected Q_SLOTS:
    // VIEWLIST_2C: diagnostics of the shown view's current row, then the file browser's
    // handling. VIEWLIST_VC from a view that is not shown: accepted and ends here. Everything
    // else: the file browser's handling.
    bool event(QEvent* event) override;

private:
    // The availability of the shown view's current element in the panel, the last step of
    // mf_real_display_image.
    int show_availability();
};

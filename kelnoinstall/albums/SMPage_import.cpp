// The album page's import panel: the albums that another application of this computer keeps
// (Picasa only), the photos of the one selected, and "Import >" handing it to the name panel.
// Everything runs on the GUI thread, the Picasa reading and the album scan included; only the
// thumbnails of the photo view load in its model's own thread.
#include <sys/stat.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SMPage.h"
#include "SMPage_trace.h"
#include "dv_scan.h"
#include "yb_file.h"
#include "yb_gComboBox.h"
#include "yb_gFile.h"
#include "yb_gFrame.h"
#include "yb_gLabel.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModelFS.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_handles.h"
#include "yb_picasa.h"

namespace {

using List = yb_list_ptr;

}  // namespace

// Builds the panel's widgets once, hidden; display_import_panel calls it when there is no panel
// yet and shows them. What the views hold is left to init_import_panel and the loading methods.
bool SMPage::create_import_panel() {
    SMPAGE_TRACE("create_import_panel");
    pf_import = new yb_gFrame(this, QStringLiteral("pf_import"));
    pf_import->setStyleSheet(QStringLiteral("yb_gFrame {background-color: palette(window);}"));
    pf_import->hide();
    // The two tool buttons are children of the page, not of the panel, because show_panel receives
    // them separately from it.
    ptb_ci_import = new yb_gToolButton(this, QStringLiteral("ptb_ci_import"), QString(), tr("Import >"));
    ptb_ci_import->hide();
    ptb_ci_cancel = new yb_gToolButton(this, QStringLiteral("ptb_ci_cancel"), QString(), tr("Cancel"));
    ptb_ci_cancel->hide();

    // The one application albums are imported from; the box keeps its own copy.
    List soft(yb_list_newlist());
    // A list that could not be made gives a null element, so one test below covers both. The
    // SOFTID "1" is the number load_import_album reads back and compares.
    yb_elem* picasa = soft ? yb_list_addelem(soft.get(), nullptr) : nullptr;
    if (!picasa || !yb_list_addprop(picasa, "SOFTID", "1") || !yb_list_addprop(picasa, "CPNT_DISP", "Picasa"))
        SMPAGE_FAIL("create_import_panel");
    pco_ci_soft = new yb_gComboBox(pf_import, QStringLiteral("pco_ci_soft"), soft.get(),
                                   {QStringLiteral("CPNT_DISP")}, {QString()});
    pco_ci_soft->setMinimumWidth(150);
    ppb_ci_analyze = new yb_gPushButton(pf_import, QStringLiteral("ppb_ci_analyze"), tr("Analyze"));
    auto* caption = new yb_gLabel(pf_import, QString(), tr("List of detected albums:"));

    // The views are named under the panel; the splitter takes them in afterwards.
    auto* splitter = new QSplitter(Qt::Horizontal, pf_import);
    // A newly selected row of this view reaches import_load_album_content through gui_event, which
    // recognises the view by this member.
    pvl_albums = new yb_gViewList(pf_import, QStringLiteral("pvl_albums"),
                                  {QStringLiteral("DIRNAME"), QStringLiteral("NB_PHOTO")},
                                  {tr("Album name"), tr("Files")}, 1);
    pvl_albums->set_resize_mode({QHeaderView::Stretch, QHeaderView::Stretch});
    pvl_albums->setMinimumHeight(100);
    pvl_albums->set_default_message(
        tr("Select the application you want to import from and start analyzing."));
    pvi_cpnts = new yb_gViewIcon(pf_import, QStringLiteral("pvi_cpnts"), {QStringLiteral("CPNT_NAME")},
                                 {tr("Components")}, QSize(120, 100));
    // The view's child: it goes with the view.
    auto* model = new yb_gTreeModelFS(pvi_cpnts, nullptr, {QStringLiteral("CPNT_NAME")}, {tr("Components")});
    model->set_display_image(true);
    model->set_image_size(70, 60);
    pvi_cpnts->set_model(model);
    pvi_cpnts->set_default_message(tr("List of files in the album"));
    // The order of adding sets the places: albums first, their photos beside them.
    splitter->addWidget(pvl_albums);
    splitter->addWidget(pvi_cpnts);

    auto* row = new QHBoxLayout;
    row->addWidget(pco_ci_soft);
    row->addWidget(ppb_ci_analyze);
    row->addStretch(10);
    auto* column = new QVBoxLayout(pf_import);
    column->addLayout(row);
    column->addWidget(caption);
    // The splitter alone has a stretch factor in this column, so extra height goes to the two
    // views and not to the button row or the caption.
    column->addWidget(splitter, 10);
    return true;
}

// The panel is shown first and then reset, so each visit starts with empty views and no
// application analysed.
bool SMPage::display_import_panel() {
    SMPAGE_TRACE("display_import_panel");
    set_window_title(tr("Import album from an application"));
    if (!pf_import && !create_import_panel()) SMPAGE_FAIL("display_import_panel");
    psb_selbox->show_panel(pf_import, {ptb_ci_cancel, ptb_ci_import});
    if (!init_import_panel()) SMPAGE_FAIL("display_import_panel");
    set_window_mask(psb_selbox);
    set_focus(pco_ci_soft);
    return true;
}

// Brings the panel back to its state before an analysis; it needs the widgets that
// create_import_panel makes.
bool SMPage::init_import_panel() {
    SMPAGE_TRACE("init_import_panel");
    // Zero stands for no application: import_load_album_content refuses any value but 1, so no
    // photos load until an analysis has run.
    import_softid = 0;
    update_import_panel(false);
    pvl_albums->clear();
    // The thumbnails load in the model's own thread, so it is stopped before the rows it works on
    // are cleared.
    if (yb_gTreeModel* model = pvi_cpnts->get_model()) model->stop_loading();
    pvi_cpnts->clear();
    return true;
}

// Reads the chosen application's id and lists its albums. The button handler passes the result to
// update_import_panel.
bool SMPage::load_import_album() {
    SMPAGE_TRACE("load_import_album");
    yb_elem* soft = pco_ci_soft ? pco_ci_soft->get_current_elem() : nullptr;
    const char* id = soft ? yb_list_getprop(soft, "SOFTID") : nullptr;
    short value = 0;
    // A missing selection, a missing property and a text that is not a number all fail here; "1"
    // gives 1.
    if (!id || sscanf(id, "%hd", &value) != 1) SMPAGE_FAIL("load_import_album");
    // Stored before the album view is filled, because filling it selects the first album, whose
    // loading tests this value.
    import_softid = value;
    // Another id is no error, but nothing is loaded for it.
    if (import_softid != 1) return true;
    List albums(picasa_get_album());
    // No list and an empty list are treated alike, as no album detected.
    if (!albums || !albums->phead) {
        YB_LOG_AS("SMPage::load_import_album", 5, "Can't get plugin picasa");
        pvl_albums->set_default_message(
            tr("Kelno does not detect any album to import from the selected application."));
        // The new text is set before the view is emptied and repainted, so that the repaint can
        // show it.
        pvl_albums->clear();
        pvl_albums->viewport()->update();
        message(tr("Kelno does not detect any album"));
        SMPAGE_FAIL("load_import_album");
    }
    if (!update_import_album(albums.get())) SMPAGE_FAIL("load_import_album");
    return true;
}

bool SMPage::update_import_album(yb_list* albums) {
    SMPAGE_TRACE("update_import_album");
    yb_list_display_with_level(albums, "IMPORT:", 0, 7);
    // The first album becomes current: its photos load at once.
    if (!pvl_albums->update(albums, nullptr, nullptr)) SMPAGE_FAIL("update_import_album");
    return true;
}

// Turns the selected album into rows for the icon view: the plugin's scan gives the raw rows, each
// wanted one is completed in place and copied to a second list, and that list fills the view. Both
// lists are freed on return.
bool SMPage::import_load_album_content(yb_elem* album) {
    SMPAGE_TRACE("import_load_album_content");
    if (!album || !pvi_cpnts) SMPAGE_FAIL("import_load_album_content");
    if (yb_gTreeModel* model = pvi_cpnts->get_model()) model->stop_loading();
    pvi_cpnts->clear();
    const char* name = yb_list_getprop(album, "DIRNAME");
    if (import_softid != 1 || !name) SMPAGE_FAIL("import_load_album_content");
    // An album whose DIRNAME is Holidays is scanned as PICASA:/Holidays.
    const std::string source = std::string("PICASA:/") + name;
    // The scan runs on the GUI thread and stop stays 0, so it goes through to its end.
    int stop = 0, code = 0;
    char text[YB_SCAN_MSG_SIZE] = "";
    List scan(scan_plugin_picasa(nullptr, source.c_str(), nullptr, &stop, &code, text));
    List files(yb_list_newlist());
    if (!scan || !files) SMPAGE_FAIL("import_load_album_content");
    const QString folder_text = tr("File folder");
    const QString file_text = QLatin1Char(' ') + tr("File");
    for (yb_elem* e = scan->phead; e; e = e->pnext) {
        const char* filename = yb_list_getprop(e, "FILENAME");
        const char* dirname = yb_list_getprop(e, "DIRNAME");
        const char* type = yb_list_getprop(e, "CPNT_TYPE");
        // Read as a number now because CPNT_TYPE is overwritten further down with a letter.
        unsigned short kind = 0;
        // One row without its names or with an unreadable type ends the whole load, and the view,
        // cleared above, stays empty.
        if (!filename || !dirname || !type || sscanf(type, "%hu", &kind) != 1)
            SMPAGE_FAIL("import_load_album_content");
        // Type 2 is shown as a folder and 3 as a file; rows of other types are skipped.
        if (kind != 2 && kind != 3) continue;
        std::vector<char> path(PATH_MAX);
        if (!yb_file_get_fullname(dirname, filename, path.data(), path.size()))
            SMPAGE_FAIL("import_load_album_content");
        // Converts the path in place, so the path tested by NTstat is also the one stored as
        // CPNTNAME.
        todosdir(path.data());
        struct stat st {};
        // A photo deleted since the application listed it is left out.
        if (NTstat(path.data(), &st, 1) != 0) continue;
        // The later of the two times counts: with st_mtime 100 and st_ctime 250 the row gets
        // "250".
        const std::string mtime = std::to_string(std::max<long long>(st.st_mtime, st.st_ctime));
        const std::string size = std::to_string(static_cast<long long>(st.st_size));
        const QString type_text = kind == 2 ? folder_text : file_text;
        // The copy is the last link of the chain, so a row reaches the second list only with all
        // its properties set.
        const bool ok = yb_list_modprop(e, "CPNT_NAME", filename) && yb_list_modprop(e, "CPNT_DIR", dirname) &&
                        yb_list_modprop(e, "CPNT_TYPE", kind == 2 ? "D" : "F") &&
                        yb_list_modprop(e, "TYPE_STR", type_text.toUtf8().constData()) &&
                        yb_list_modprop(e, "CPNTNAME", path.data()) && yb_list_modprop(e, "CPNT_DISP", filename) &&
                        yb_list_modprop(e, "CPNT_MTIME", mtime.c_str()) &&
                        yb_list_modprop(e, "CPNT_SIZE", size.c_str()) &&
                        yb_list_modprop(e, "SIZE_STR", yb_gFile::size2string(st.st_size).toUtf8().constData()) &&
                        yb_list_copy_elem(files.get(), e);
        if (!ok) SMPAGE_FAIL("import_load_album_content");
    }
    // The view is filled once, after the loop, so a failure midway shows no partial album.
    if (!pvi_cpnts->update(files.get())) SMPAGE_FAIL("import_load_album_content");
    return true;
}

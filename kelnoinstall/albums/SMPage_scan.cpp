// The album page's scan panel: the files of this host's packs that are of the chosen media
// types, found by the scan thread and listed in "pvl_scan" with whether each file's entry and
// miniature have reached the group daemon; the extension filter of the scan.
//
// One scan thread at a time: a new scan replaces a running one (the older one is stopped and
// deleted, so its end matches nothing). In synchronise mode the page waits for the album's
// packs before it scans.
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>

#include <cstring>
#include <string>
#include <utility>

#include "SMPage.h"
#include "SMPage_trace.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gModelAM.h"
#include "yb_gSMSThread.h"
#include "yb_gSelBox.h"
#include "yb_gToolButton.h"
#include "yb_gViewListFS.h"

namespace {

// The media types of an album, in the order their extensions go into the filter.
constexpr const char* kAlbumTypes[] = {"Audio", "Video", "Photo"};

// A whole decimal text that fits an unsigned int.
bool read_unsigned(const char* text, unsigned* out) {
    if (!text || !*text) return false;
    unsigned long long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + unsigned(*p - '0');
        if (v > 0xffffffffULL) return false;
    }
    *out = unsigned(v);
    return true;
}

// Posted to the page after a worker's deletion: events posted before it (the worker's end event
// among them) have been delivered when it comes back.
constexpr QEvent::Type kWorkerGone = static_cast<QEvent::Type>(QEvent::User + 551);

class WorkerGone : public QEvent {
public:
    explicit WorkerGone(QObject* w) : QEvent(kWorkerGone), worker(w) {}
    QObject* worker;  // compared only, never used
};

yb_gToolButton* scan_button(QWidget* page, const char* name, const QString& text) {
    auto* b = new yb_gToolButton(page, QString::fromLatin1(name), QString(), text);
    b->hide();
    return b;
}

}  // namespace

bool SMPage::create_cscan_panel() {
    SMPAGE_TRACE("create_cscan_panel");
    ptb_cs_save = scan_button(this, "ptb_cs_save", tr("Next >"));
    ptb_cs_cancel = scan_button(this, "ptb_cs_cancel", tr("Cancel"));
    ptb_cs_synchronize = scan_button(this, "ptb_cs_synchronize", tr("Update your album"));
    // Never placed on the panel: the upload always sends miniatures.
    pcb_cs_miniature = new yb_gCheckBox(this, QStringLiteral("pcb_cs_miniature"), tr("Send miniatures"));
    pcb_cs_miniature->hide();
    const QStringList props{QStringLiteral("CPNTNAME"), QStringLiteral("FILE_SENT"), QStringLiteral("IMAGE_SENT")};
    const QStringList headers{tr("Components"), tr("File sent"), tr("Image sent")};
    pvl_scan = new yb_gViewListFS(this, QStringLiteral("pvl_scan"), props, headers, 2);
    pvl_scan->hide();
    pvl_scan->set_resize_mode({QHeaderView::Stretch, QHeaderView::ResizeToContents, QHeaderView::ResizeToContents});
    pvl_scan->set_default_message(tr("There is no file in this album !"));
    if (!pvl_scan->set_model(new yb_gModelAM(this, nullptr, props, headers))) SMPAGE_FAIL("create_cscan_panel");
    return true;
}

bool SMPage::display_cscan_panel() {
    SMPAGE_TRACE("display_cscan_panel");
    if (!pvl_scan && !create_cscan_panel()) SMPAGE_FAIL("display_cscan_panel");
    pvl_scan->clear();
    psb_selbox->set_central_widget(pvl_scan);
    psb_selbox->buttonbar_clear();
    psb_selbox->buttonbar_add_spacer();
    psb_selbox->buttonbar_add_widget(ptb_cs_synchronize, true);
    psb_selbox->buttonbar_add_widget(ptb_cs_cancel, true);
    psb_selbox->buttonbar_add_widget(ptb_cs_save, true);
    psb_selbox->buttonbar_show(true);
    psb_selbox->toolbar_enable(false);
    if (!init_cscan_panel()) SMPAGE_FAIL("display_cscan_panel");
    set_window_mask(psb_selbox);
    return true;
}

bool SMPage::init_cscan_panel() {
    SMPAGE_TRACE("init_cscan_panel");
    if (!cpntpack_lst) SMPAGE_FAIL("init_cscan_panel");
    // A scan still running is stopped whatever follows: its files would be of the packs as
    // they were. It is deleted on the way out, after the newer thread is made, so that the
    // two never share an address and an end event the older one posted matches nothing.
    struct Older {
        SMPage* page;
        yb_gSMSThread* thread;
        ~Older() { page->delete_worker(thread); }
    } older{this, std::exchange(scan_thread, nullptr)};
    if (older.thread) YB_LOG_AS("SMPage::init_cscan_panel", 5, "A scan still runs: it is stopped");
    update_cscan_panel(false);
    pcb_cs_miniature->enable(true);
    ptb_cs_synchronize->setEnabled(false);
    pvl_scan->set_loading(tr("Loading..."));

    // Synchronise mode: the page is shown before the album's packs come; the scan starts when
    // they do (update_cpntpack_list shows the panel again).
    if (synchronize_mode_ && pending_content && awaiting_.contains(pending_content) && !cpntpack_lst->phead) {
        YB_LOG_AS("SMPage::init_cscan_panel", 5, "Waiting for the album's packs before scanning");
        return true;
    }

    std::string extensions;
    if (!extensions_from_filter(&extensions, 1024) || extensions.empty()) {
        // No media type gives an extension: scanning with no filter would list every file.
        message(tr("Failed to scan current album"));
        pvl_scan->unset_loading();
        SMPAGE_FAIL("init_cscan_panel");
    }
    YB_LOG_AS("SMPage::init_cscan_panel", 5, "ext='%s'", extensions.c_str());
    yb_list* options = yb_list_newlist();
    if (!options || !yb_list_addlprop(options, "REGEXP", extensions.c_str())) {
        if (options) yb_list_del(options);
        pvl_scan->unset_loading();
        SMPAGE_FAIL("init_cscan_panel");
    }
    yb_list_display_with_level(cpntpack_lst, "INIT_CSCAN_PANEL", 0, 7);

    auto* thread = new yb_gSMSThread(this, QString());
    const bool given = thread->set_poptions_list(options) && thread->set_cpntpack_list(cpntpack_lst);
    yb_list_del(options);
    if (!given) {
        delete thread;
        pvl_scan->unset_loading();
        SMPAGE_FAIL("init_cscan_panel");
    }
    delete_worker(std::exchange(older.thread, nullptr));
    scan_thread = thread;
    scan_thread->start();
    return true;
}

bool SMPage::extensions_from_filter(std::string* text, size_t size) {
    SMPAGE_TRACE("extensions_from_filter");
    if (!text) SMPAGE_FAIL("extensions_from_filter");
    text->clear();
    YB_LOG_AS("SMPage::extensions_from_filter", 7, "filter=%u", unsigned(filter_bits));
    if (extension_lst) yb_list_display_with_level(extension_lst, "EXTENSION:", 0, 7);
    if (filetype_lst) yb_list_display_with_level(filetype_lst, "FILETYPE:", 0, 7);
    for (const char* type_name : kAlbumTypes) {
        yb_elem* type = filetype_lst ? yb_list_finditem(filetype_lst, nullptr, "TYPENAME", type_name) : nullptr;
        unsigned power = 0;
        if (!type || !read_unsigned(yb_list_getprop(type, "POWER"), &power)) continue;
        if (power >= 8 * sizeof(filter_bits) || !((unsigned(filter_bits) >> power) & 1u)) continue;
        const char* id = yb_list_getprop(type, "FILETYPEID");
        if (!id) SMPAGE_FAIL("extensions_from_filter");
        yb_elem* exts = extension_lst ? yb_list_finditem(extension_lst, nullptr, "FILETYPEID", id) : nullptr;
        if (!exts) SMPAGE_FAIL("extensions_from_filter");
        for (yb_prop* p = exts->pprop; p; p = p->pnext) {
            if (!p->propnom || strcmp(p->propnom, "EXT") != 0 || !p->propval) continue;
            // Each extension and its separator; the last separator becomes the terminating
            // zero, so the whole text and its zero fit size bytes.
            if (text->size() + strlen(p->propval) + 1 > size) {
                text->clear();
                SMPAGE_FAIL("extensions_from_filter");
            }
            text->append(p->propval).push_back('|');
        }
    }
    if (!text->empty()) text->pop_back();
    return true;
}

void SMPage::delete_worker(QObject* thread) {
    if (!thread) return;
    deleted_workers_.insert(thread);
    delete thread;
    QCoreApplication::postEvent(this, new WorkerGone(thread));
}

bool SMPage::event(QEvent* e) {
    if (e->type() == kWorkerGone) {
        deleted_workers_.remove(static_cast<WorkerGone*>(e)->worker);
        return true;
    }
    if (e->type() == YB_GEVENT_TYPE && !deleted_workers_.isEmpty()) {
        auto* ev = static_cast<yb_gEvent*>(e);
        if (ev->code == THREAD_ET && deleted_workers_.contains(ev->sender)) {
            YB_LOG_AS("SMPage::event", 5, "End of a deleted worker: dropped");
            return true;
        }
    }
    return yb_gPage::event(e);
}

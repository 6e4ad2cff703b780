// The image viewer set of gui_probe show: "viewer" holds the viewer "probe_piv" (texts in the
// system locale's language when the GUI library has it), and the steps that drive it:
//   showimg:NAME:FILE          display_image of a record for FILE: CPNT_DIR (its absolute
//                              folder), CPNT_NAME, CPNT_TYPE (F, or D for a folder), CPNT_SIZE
//                              and CPNT_MTIME (seconds) read from the file
//   rotate:NAME:ANGLE          display_image with that angle
//   wheel:NAME:DELTA[:X:Y]     a vertical wheel turn at (X, Y) of the viewer (default: the
//                              middle of its image frame), delivered to the widget there and
//                              up its parents; prints WHEEL\t<the widget that took it or ->
//   dclick:NAME:X:Y            a left double click at (X, Y) of the viewer
//   mask:NAME:1|0              set_viewer_mask
//   waitload:NAME[:MS]         runs the event loop until the viewer's loading animation has
//                              stopped (its picture shown, or the load withdrawn); fails after
//                              MS milliseconds (default 30000, at most 60000)
// After the events the set prints
//   VIEWER\t<shown path or ->\t<image WxH>\t<box WxH>\t<loading 0|1>\t<entries>
//   STRIP\t<name>\t<time>\t<size>\t<pixels>           (- for a hidden label)
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <QTranslator>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe_show.h"
#include "yb_gFile.h"
#include "yb_gImageViewer.h"
#include "yb_gLabel.h"
#include "yb_gTreeModelFS.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

std::string size_text(const QSize& s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

std::string label_text(const yb_gLabel* label) {
    return label->isHidden() ? "-" : probe_show_escape(label->text());
}

std::string shown_path(yb_gImageViewer* v) {
    yb_elem* elem =
        v->current_index.isValid() ? v->buffer_model->elem_from_index(v->current_index) : nullptr;
    const char* dir = elem ? yb_list_getprop(elem, "CPNT_DIR") : nullptr;
    const char* name = elem ? yb_list_getprop(elem, "CPNT_NAME") : nullptr;
    char path[YB_CPNT_PATH_MAX];
    if (!dir || !name || !yb_gFile::join_cpnt(dir, name, path)) return "-";
    return probe_show_escape(QString::fromUtf8(path));
}

void viewer_summary(ShowHost& host) {
    auto* v = host.findChild<yb_gImageViewer*>();
    if (!v) return;
    printf("VIEWER\t%s\t%s\t%s\t%d\t%d\n", shown_path(v).c_str(), size_text(v->image.size()).c_str(),
           size_text(v->image_size).c_str(), v->is_loading ? 1 : 0, int(v->buffer_files.size()));
    printf("STRIP\t%s\t%s\t%s\t%s\n", label_text(v->pl_iz_filename).c_str(),
           label_text(v->pl_iz_modtime).c_str(), label_text(v->pl_iz_size).c_str(),
           label_text(v->pl_iz_pixels).c_str());
}

void viewer_build(ShowHost& host) {
    // The library's texts in the system locale's language, as the programs load them.
    static QTranslator gui;
    if (gui.load(QStringLiteral("gui_") + QLocale::system().name(),
                 QStringLiteral(":/translations")))
        QCoreApplication::installTranslator(&gui);
    auto* v = new yb_gImageViewer(&host, QStringLiteral("piv"), 0);
    host.add(v);
    host.on_finish = [&host] { viewer_summary(host); };
}

yb_gImageViewer* viewer(ShowHost& host, const std::string& name) {
    return qobject_cast<yb_gImageViewer*>(probe_show_find(host, name));
}

bool viewer_integer(const std::string& s, long* out) {
    const size_t digits = s.find_first_not_of('-') == 1 ? 1 : 0;
    if (s.size() <= digits || s.size() > 9 ||
        s.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    *out = strtol(s.c_str(), nullptr, 10);
    return true;
}

int showimg(ShowHost& host, const std::vector<std::string>& f) {
    yb_gImageViewer* v = viewer(host, f[0]);
    if (!v) return SHOW_FAILED;
    const QFileInfo file(QString::fromLocal8Bit(f[1].c_str()));
    yb_list_ptr list(yb_list_newlist());
    yb_elem* e = yb_list_addelem(list.get(), nullptr);
    yb_list_addprop(e, "CPNT_DIR", QDir::cleanPath(file.absolutePath()).toUtf8().constData());
    yb_list_addprop(e, "CPNT_NAME", file.fileName().toUtf8().constData());
    yb_list_addprop(e, "CPNT_TYPE", file.isDir() ? "D" : "F");
    yb_list_addprop(e, "CPNT_SIZE", std::to_string(file.exists() ? file.size() : 0).c_str());
    const qint64 mtime = file.exists() ? file.lastModified().toSecsSinceEpoch() : 0;
    yb_list_addprop(e, "CPNT_MTIME", std::to_string(mtime).c_str());
    printf("SHOWIMG\t%s\t%d\n", probe_show_escape(file.fileName()).c_str(),
           v->display_image(e) ? 1 : 0);
    return SHOW_DONE;
}

int rotate(ShowHost& host, const std::vector<std::string>& f) {
    yb_gImageViewer* v = viewer(host, f[0]);
    long angle = 0;
    if (!viewer_integer(f[1], &angle)) return SHOW_USAGE;
    if (!v) return SHOW_FAILED;
    v->display_image(int(angle));
    return SHOW_DONE;
}

int wheel(ShowHost& host, const std::vector<std::string>& f) {
    yb_gImageViewer* v = viewer(host, f[0]);
    long delta = 0, x = 0, y = 0;
    if (!viewer_integer(f[1], &delta) || f.size() == 3) return SHOW_USAGE;
    if (f.size() == 4 && (!viewer_integer(f[2], &x) || !viewer_integer(f[3], &y)))
        return SHOW_USAGE;
    if (!v) return SHOW_FAILED;
    QPoint at = f.size() == 4 ? QPoint(int(x), int(y))
                              : v->pf_viewer->geometry().center();
    // Delivered as the window system's would be: to the widget under the point, then up its
    // parents until one accepts it (Qt carries only spontaneous wheel events up by itself).
    QWidget* target = v->childAt(at);
    if (!target) target = v;
    bool accepted = false;
    for (QWidget* w = target; w && !accepted; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QPointF local = w->mapFromGlobal(v->mapToGlobal(QPointF(at)));
        QWheelEvent e(local, v->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, int(delta)),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        e.setAccepted(false);
        QApplication::sendEvent(w, &e);
        accepted = e.isAccepted();
        if (accepted) printf("WHEEL\t%s\n", probe_show_escape(w->objectName()).c_str());
    }
    if (!accepted) printf("WHEEL\t-\n");
    return SHOW_DONE;
}

int viewer_dclick(ShowHost& host, const std::vector<std::string>& f) {
    yb_gImageViewer* v = viewer(host, f[0]);
    long x = 0, y = 0;
    if (!viewer_integer(f[1], &x) || !viewer_integer(f[2], &y)) return SHOW_USAGE;
    if (!v) return SHOW_FAILED;
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(int(x), int(y)));
    return SHOW_DONE;
}

int mask(ShowHost& host, const std::vector<std::string>& f) {
    yb_gImageViewer* v = viewer(host, f[0]);
    if (f[1] != "0" && f[1] != "1") return SHOW_USAGE;
    if (!v) return SHOW_FAILED;
    v->set_viewer_mask(f[1] == "1");
    return SHOW_DONE;
}

int waitload(ShowHost& host, const std::vector<std::string>& f) {
    yb_gImageViewer* v = viewer(host, f[0]);
    long ms = 30000;
    if (f.size() == 2 && (!viewer_integer(f[1], &ms) || ms < 0 || ms > 60000)) return SHOW_USAGE;
    if (!v) return SHOW_FAILED;
    return QTest::qWaitFor([v] { return !v->is_loading; }, int(ms)) ? SHOW_DONE : SHOW_FAILED;
}

}  // namespace

PROBE_SHOW_SET("viewer", viewer_build);
PROBE_SHOW_STEP("showimg", 2, 2, showimg);
PROBE_SHOW_STEP("rotate", 2, 2, rotate);
PROBE_SHOW_STEP("wheel", 2, 4, wheel);
// dclick and mask share their verbs with the view and page steps, which take fewer fields.
PROBE_SHOW_STEP("dclick", 3, 3, viewer_dclick);
PROBE_SHOW_STEP("mask", 2, 2, mask);
PROBE_SHOW_STEP("waitload", 1, 2, waitload);

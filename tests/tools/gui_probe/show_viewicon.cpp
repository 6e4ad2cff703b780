// The icon view in gui_probe: "gui_probe zoom W H V" prints the size that slider value V
// gives over a base of W x H (SIZE\t<w>\t<h>); the show set "viewicon" holds the icon view
// "probe_v" (base 100 x 80, rows a to f, b holding b1 and b2, an overlay frame installed) under
// the host, whose slot scrollbar_displaytext_changed(int) hears the view's check box.
//
// Steps: zoom:NAME:V (the slider's value), zoomin:NAME and zoomout:NAME (a press on the zoom
// buttons), hover:NAME:R (the mouse over row R of the level shown) and hover:NAME:none (over
// empty space); the row steps of the other view sets work on it too. After the events the set
// prints ROWS and CURRENT as the other view sets, then IMAGESIZE\t<w>\t<h> (the model's image
// size) and CURSOR\t<shape number> (the view's cursor).
#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe_show.h"
#include "show_views.h"
#include "yb_gLabelButton.h"
#include "yb_gMaskedFrame.h"
#include "yb_gTreeModel.h"
#include "yb_gViewIcon.h"

namespace {

bool viewicon_number(const std::string& s, int* out) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::stoi(s);
    return true;
}

void summary(yb_gViewIcon* v) {
    probe_view_summary(v);
    const QSize s = v->get_model() ? v->get_model()->image_size : QSize();
    printf("IMAGESIZE\t%d\t%d\n", s.width(), s.height());
    printf("CURSOR\t%d\n", int(v->cursor().shape()));
}

void viewicon_build(ShowHost& host) {
    auto* v = new yb_gViewIcon(&host, "v", {"CPNT_NAME", "SIZE", "TYPE"}, {"Name", "Size", "Type"},
                               QSize(100, 80));
    v->set_maskedFrame(new yb_gMaskedFrame(nullptr, "mf", false));
    ProbeList top = probe_view_rows({"a", "b", "c", "d", "e", "f"});
    v->update(top.get());
    ProbeList kids = probe_view_rows({"b1", "b2"});
    v->get_model()->set_child_list(v->get_model()->index(1, 0), kids.get());
    host.add(v);
    host.on_finish = [v] { summary(v); };
}

yb_gViewIcon* icon(ShowHost& host, const std::string& name) {
    return qobject_cast<yb_gViewIcon*>(probe_show_find(host, name));
}

int zoom(ShowHost& host, const std::vector<std::string>& f) {
    int value = 0;
    if (!viewicon_number(f[1], &value)) return SHOW_USAGE;
    yb_gViewIcon* v = icon(host, f[0]);
    if (!v) return SHOW_FAILED;
    v->get_zoom_slider()->setValue(value);
    return SHOW_DONE;
}

int viewicon_press(QWidget* button) {
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    return SHOW_DONE;
}

int zoomin(ShowHost& host, const std::vector<std::string>& f) {
    yb_gViewIcon* v = icon(host, f[0]);
    return v ? viewicon_press(v->get_zoomin()) : SHOW_FAILED;
}

int zoomout(ShowHost& host, const std::vector<std::string>& f) {
    yb_gViewIcon* v = icon(host, f[0]);
    return v ? viewicon_press(v->get_zoomout()) : SHOW_FAILED;
}

// A point of the viewport over no row; null when the rows fill it.
QPoint empty_point(yb_gViewIcon* v) {
    const QSize s = v->viewport()->size();
    for (int y = s.height() - 2; y > 0; y -= 5)
        for (int x = s.width() - 2; x > 0; x -= 5)
            if (!v->indexAt(QPoint(x, y)).isValid()) return QPoint(x, y);
    return QPoint();
}

int hover(ShowHost& host, const std::vector<std::string>& f) {
    yb_gViewIcon* v = icon(host, f[0]);
    int row = 0;
    if (f[1] != "none" && !viewicon_number(f[1], &row)) return SHOW_USAGE;
    if (!v || !v->model()) return SHOW_FAILED;
    probe_show_settle();
    QPoint p;
    if (f[1] == "none") {
        p = empty_point(v);
        if (p.isNull()) return SHOW_FAILED;
    } else {
        const QModelIndex i = v->model()->index(row, 0, v->rootIndex());
        if (!i.isValid()) return SHOW_FAILED;
        v->scrollTo(i);
        p = v->visualRect(i).center();
    }
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(v->viewport()->mapToGlobal(p)),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &e);
    return SHOW_DONE;
}

bool viewicon_integer(const char* s, long* out) {
    char* end = nullptr;
    *out = strtol(s, &end, 10);
    return *s && end && !*end && *out >= 0 && *out <= 1000000;
}

}  // namespace

int probe_zoom(int argc, char** argv) {
    long w = 0, h = 0, v = 0;
    if (argc != 5 || !viewicon_integer(argv[2], &w) || !viewicon_integer(argv[3], &h) ||
        !viewicon_integer(argv[4], &v)) {
        fputs("usage: gui_probe zoom W H V\n", stderr);
        return SHOW_USAGE;
    }
    const QSize s = yb_gViewIcon::zoom_size(QSize(int(w), int(h)), int(v));
    printf("SIZE\t%d\t%d\n", s.width(), s.height());
    return SHOW_DONE;
}

PROBE_SHOW_SET("viewicon", viewicon_build);
PROBE_SHOW_STEP("zoom", 2, 2, zoom);
PROBE_SHOW_STEP("zoomin", 1, 1, zoomin);
PROBE_SHOW_STEP("zoomout", 1, 1, zoomout);
PROBE_SHOW_STEP("hover", 2, 2, hover);

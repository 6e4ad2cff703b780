// Helpers of the item-view tests: record lists by name, a page that records the GUI events its
// views send, and looks at what a view shows.
#pragma once
#include <QAbstractItemView>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_handles.h"
#include "yb_list.h"

using List = yb_list_ptr;

inline List names(const std::vector<const char*>& values) {
    List l(yb_list_newlist());
    for (const char* v : values) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        yb_list_addprop(e, "CPNT_NAME", v);
        yb_list_addprop(e, "SIZE", "1");
        yb_list_addprop(e, "TYPE", "F");
    }
    return l;
}

// One GUI event as the page saw it: code, sender, by_user (-1 without argument) and the
// CPNT_NAME of the element argument ("" without one).
struct Ev {
    int code;
    QObject* sender;
    int by_user;
    std::string name;
    bool operator==(const Ev&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << yb_gEvent::name(e.code).toStdString() << ", by_user " << e.by_user
              << ", " << e.name << "}";
}

class Page : public QWidget {
public:
    Page() { setObjectName("probe"); }
    std::vector<Ev> seen;
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QWidget::event(e);
        auto* ev = static_cast<yb_gEvent*>(e);
        auto* arg = qobject_cast<yb_gGenericObject*>(ev->argument);
        std::string n;
        if (arg && arg->kind == 9 && arg->elem) {
            const char* v = yb_list_getprop(arg->elem, "CPNT_NAME");
            n = v ? v : "";
        }
        seen.push_back({ev->code, ev->sender, arg ? int(arg->by_user) : -1, n});
        ev->accept();
        return true;
    }
};

inline const QStringList kProps{"CPNT_NAME", "SIZE", "TYPE"};
inline const QStringList kHeads{"Name", "Size", "Type"};

// Rows under the root of a view, by CPNT_NAME.
inline std::vector<std::string> shown(QAbstractItemView& v) {
    std::vector<std::string> out;
    QAbstractItemModel* m = v.model();
    for (int r = 0; r < m->rowCount(v.rootIndex()); ++r)
        out.push_back(m->index(r, 0, v.rootIndex()).data().toString().toStdString());
    return out;
}

template <typename View>
std::string current_name(View& v) {
    yb_elem* e = v.get_current_elem();
    const char* n = e ? yb_list_getprop(e, "CPNT_NAME") : nullptr;
    return n ? n : "-";
}

inline bool blank(const QImage& img) {
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != first) return false;
    return true;
}

inline bool has_colour(const QImage& img, QColor c) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == c) return true;
    return false;
}

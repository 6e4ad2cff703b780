/*
 * Builds a wizard window, main page and page from the three names in a path, and prints what USER
 * events bring to that page. Control enters through gui_event, which picks the output by the kind
 * of the object received, releases a list it carries and schedules the object's deletion. A
 * separate function turns colon-separated text into a one-element list for use as criteria.
 */
#include "probe_requester.h"

#include <cstdio>

#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gMainPage.h"
#include "yb_gPage.h"
#include "yb_gStackedWidget.h"
#include "yb_gWizardWindow.h"

namespace {

// Puts ';' after every pair, the last included: A=1 and B=2 give "A=1;B=2;", and a null chain
// gives an empty string.
std::string requester_props(yb_prop* first) {
    std::string text;
    for (yb_prop* p = first; p; p = p->pnext)
        text += std::string(p->propnom) + "=" + p->propval + ";";
    return text;
}

std::string lprops(yb_list* l) {
    return requester_props(l ? l->pprop : nullptr);
}

void print_elem(yb_elem* e) {
    auto prop = [e](const char* n) {
        const char* v = yb_list_getprop(e, n);
        return v ? v : "-";
    };
    printf("ELEM\t%s\t%s\t%s\n", prop("CPNT_DIR"), prop("CPNT_NAME"), prop("CPNT_TYPE"));
}

// The requester: records what the window sends and frees the lists it owns.
class RecordPage : public yb_gPage {
public:
    RecordPage(QWidget* parent, const QString& name, bool all_props)
        : yb_gPage(parent, name, YB_PAGE_NOMENU), all_props_(all_props) {}
    bool gui_event(QObject*, int code, QObject* arg) override {
        // The cast gives null for a null argument as well as for an object of another class, so
        // the next line drops both before kind is read.
        auto* value = qobject_cast<yb_gGenericObject*>(arg);
        if (code != USER || !value) return true;
        if (value->kind == 10) {
            printf("RESULT\t10\t%s\n", lprops(value->list).c_str());
            for (yb_elem* e = value->list ? value->list->phead : nullptr; e; e = e->pnext) {
                print_elem(e);
                if (all_props_) printf("PROPS\t%s\n", requester_props(e->pprop).c_str());
            }
            // Freed only after its elements are printed; the pointer is then cleared because the
            // object itself lives on until its deferred deletion.
            if (value->list) yb_list_del(value->list);
            value->list = nullptr;
        } else if (value->kind == 9) {
            // The viewer keeps the element it points to.
            printf("RESULT\t9\t\n");
            if (value->elem) print_elem(value->elem);
        } else {
            printf("RESULT\t%d\t\n", value->kind);
        }
        fflush(stdout);
        value->deleteLater();
        return true;
    }

private:
    bool all_props_;
};

}  // namespace

QWidget* probe_requester_build(const std::string& path, bool all_props) {
    const size_t a = path.find('_');
    // Only the first two underscores split, so the page name may contain more. For
    // backup_backupmain_browse, a is 6 and b is 17, which gives backup, backupmain and browse.
    const size_t b = a == std::string::npos ? a : path.find('_', a + 1);
    if (b == std::string::npos || a == 0 || b == a + 1 || b + 1 == path.size()) return nullptr;
    auto* window = new yb_gWizardWindow(nullptr, QString::fromStdString(path.substr(0, a)), false);
    auto* main = new yb_gMainPage(window, QString::fromStdString(path.substr(a + 1, b - a - 1)));
    main->pages->addWidget(new RecordPage(main, QString::fromStdString(path.substr(b + 1)), all_props));
    window->initWindow(main, nullptr);
    return window;
}

yb_gPage* probe_requester_page(QWidget* window) {
    return window ? window->findChild<RecordPage*>() : nullptr;
}

ProbeList probe_criteria_record(const std::string& text) {
    static const char* const names[] = {"MAX_FILE_SIZE", "MIN_FILE_SIZE", "FILTER", "CATEGORYID"};
    ProbeList l(yb_list_newlist());
    yb_elem* e = l ? yb_list_addelem(l.get(), nullptr) : nullptr;
    if (!e) return nullptr;
    std::string rest = text;
    // Names are in field order: "0:0:7:0" sets FILTER to 7 and the others to 0. Once the colons
    // run out rest is empty, so missing fields are left out like empty ones; text after a fourth
    // colon is ignored.
    for (const char* n : names) {
        const size_t colon = rest.find(':');
        const std::string field = rest.substr(0, colon);
        if (!field.empty()) yb_list_addprop(e, n, field.c_str());
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    return l;
}

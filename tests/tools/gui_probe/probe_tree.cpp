/*
 * Runs the tree model's sort and the date-window proxy on rows taken from the command line and
 * prints the outcome as tab-separated lines. Both subcommands check their arguments first, then
 * create the application object, fill a list with one element per argument and build a model over
 * it. The sort prints the list that the model returns, while the date window asks the proxy about
 * each source row.
 */
#include "probe_tree.h"
#include "probe_exit.h"

#include <QDate>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "yb_gApplication.h"
#include "yb_gProxyModelWD.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using List = yb_list_ptr;

bool read_int(const char* text, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    // An empty text leaves end at text, and trailing characters leave *end non-zero, so "" and
    // "12x" both fail. The lower bound also shuts out -2147483648.
    if (errno || end == text || *end || v < -2147483647L || v > 2147483647L) return false;
    out = int(v);
    return true;
}

// "-" gives the null date; any other text must be an ISO date.
bool read_date(const char* text, QDate& out) {
    if (strcmp(text, "-") == 0) {
        out = QDate();
        return true;
    }
    out = QDate::fromString(QString::fromUtf8(text), Qt::ISODate);
    return out.isValid();
}

}  // namespace

int probe_sort(int argc, char** argv) {
    int type = 0, order = 0;
    if (argc < 4 || !read_int(argv[2], type) || !read_int(argv[3], order) ||
        (order != 0 && order != 1)) {
        fputs("usage: gui_probe sort TYPE ORDER VALUE...\n", stderr);
        return USAGE;
    }
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    List rows(yb_list_newlist());
    for (int i = 4; i < argc; ++i) {
        yb_elem* e = yb_list_addelem(rows.get(), nullptr);
        const char* value = argv[i];
        // For type 3, "D:10" is stored as CPNT_TYPE "D" and V "10"; with another type the prefix
        // stays in V.
        if (type == 3 && (strncmp(value, "D:", 2) == 0 || strncmp(value, "F:", 2) == 0)) {
            const char kind[2] = {value[0], 0};
            yb_list_addprop(e, "CPNT_TYPE", kind);
            value += 2;
        }
        yb_list_addprop(e, "CPNT_NAME", ("r" + std::to_string(i - 4)).c_str());
        yb_list_addprop(e, "V", value);
    }
    yb_gTreeModel model(nullptr, rows.get(), {"CPNT_NAME", "V"}, {"Name", "Value"});
    model.set_sort_tags({"CPNT_NAME", "V"}, {1, type});
    // Column 1 is "V", the second tag. The returned list is separate from rows and is released
    // here.
    List sorted(model.do_sort(QModelIndex(), 1, Qt::SortOrder(order)));
    if (!sorted) {
        printf("FAIL\tthe rows could not be sorted\n");
        return FAILED;
    }
    for (yb_elem* e = sorted->phead; e; e = e->pnext) {
        const char* v = yb_list_getprop(e, "V");
        printf("ROW\t%s\n", v ? v : "");
    }
    return DONE;
}

int probe_datewindow(int argc, char** argv) {
    int mode = 0;
    QDate min, max;
    if (argc < 5 || !read_int(argv[2], mode) || !read_date(argv[3], min) ||
        !read_date(argv[4], max)) {
        fputs("usage: gui_probe datewindow MODE MIN|- MAX|- KEY...\n", stderr);
        return USAGE;
    }
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    List rows(yb_list_newlist());
    for (int i = 5; i < argc; ++i) yb_list_addprop(yb_list_addelem(rows.get(), nullptr), "KEY", argv[i]);
    yb_gTreeModel model(nullptr, rows.get(), {"KEY"}, {"Key"});
    yb_gProxyModelWD proxy(nullptr, mode);
    proxy.set_min_date(min);
    proxy.set_max_date(max);
    proxy.setSourceModel(&model);
    for (int i = 5; i < argc; ++i) {
        // Rows were added in argument order, so argv[i] is source row i - 5. A row the proxy
        // filters out maps to an invalid index.
        const bool kept = proxy.mapFromSource(model.index(i - 5, 0)).isValid();
        printf("ACCEPT\t%s\t%d\n", argv[i], kept ? 1 : 0);
    }
    return DONE;
}

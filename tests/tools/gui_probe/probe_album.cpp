/*
 * Two probe commands each put a single file entry, built from command-line text, through the GUI
 * library's album code and print what comes out. Both check their arguments before creating the
 * application, then fill a yb_list with one element, hand it to a model or browser, and delete the
 * list before reading the result. One reads back the status icon of a tree row, the other the
 * state shown by an album browser.
 */
#include "probe_album.h"
#include "probe_exit.h"

#include <QDir>
#include <QImage>
#include <QStackedWidget>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "yb_gApplication.h"
#include "yb_gGBiv.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gProgressBar.h"
#include "yb_gTreeModelDB.h"
#include "yb_list.h"

namespace {

int album_usage() {
    fputs("usage: gui_probe dbstatus PATH MODTIME|-\n"
          "       gui_probe albumstate DIR NAME [KEY=VALUE...]\n",
          stderr);
    return USAGE;
}

}  // namespace

int probe_dbstatus(int argc, char** argv) {
    if (argc != 4 || !*argv[2]) return album_usage();
    std::string path = argv[2];
    if (path[0] != '/') path = QDir::currentPath().toStdString() + "/" + path;
    // The path is absolute by now, so a slash is always found. For "/a.jpg" it is at 0 and the
    // folder must be "/", not an empty string; "/x/a.jpg" gives "/x" and "a.jpg".
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    yb_list* list = yb_list_newlist();
    yb_elem* e = yb_list_addelem(list, nullptr);
    yb_list_addprop(e, "CPNT_TYPE", "F");
    yb_list_addprop(e, "CPNT_DIR", dir.c_str());
    yb_list_addprop(e, "CPNT_NAME", name.c_str());
    // With "-" the element gets no MODTIME property at all, which differs from an empty one.
    if (strcmp(argv[3], "-") != 0) yb_list_addprop(e, "MODTIME", argv[3]);
    yb_gTreeModelDB model(nullptr, nullptr, {"CPNT_NAME", "MODTIME"}, {"Name", "Status"});
    model.update(list, nullptr, nullptr);
    yb_list_del(list);
    // Column 1 is MODTIME, the second key given to the model.
    const QImage shown = model.index(0, 1).data(Qt::DecorationRole).value<QImage>();
    const char* status = "none";
    for (const char* s : {"unchanged", "modified", "unavailable"}) {
        const QImage picture = yb_gImage::reduced_image(
            QStringLiteral(":/images/cpnt_status_%1.png").arg(QLatin1String(s)), 10, 10);
        // Two null images compare equal, so without the null check a row with no icon would match
        // a picture that failed to load.
        if (!shown.isNull() && shown == picture) status = s;
    }
    printf("STATUS\t%s\n", status);
    return DONE;
}

int probe_albumstate(int argc, char** argv) {
    if (argc < 4 || !*argv[3]) return album_usage();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 4; i < argc; ++i) {
        const char* eq = strchr(argv[i], '=');
        // The split is at the first "=", so "A=b=c" gives key "A" and value "b=c". An empty value
        // is accepted, an empty key is not.
        if (!eq || eq == argv[i]) return album_usage();
        pairs.emplace_back(std::string(argv[i], size_t(eq - argv[i])), std::string(eq + 1));
    }
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    QWidget host;
    host.setObjectName(QStringLiteral("probe"));
    auto* browser = new yb_gGBiv(&host, QStringLiteral("gb"), {"CPNT_NAME", "SIZE_STR", "TYPE_STR"},
                                 {"Name", "Size", "Type"});
    yb_list* list = yb_list_newlist();
    yb_elem* e = yb_list_addelem(list, nullptr);
    yb_list_addprop(e, "CPNT_TYPE", "F");
    yb_list_addprop(e, "CPNT_DIR", argv[2]);
    yb_list_addprop(e, "CPNT_NAME", argv[3]);
    for (const auto& [key, value] : pairs) yb_list_modprop(e, key.c_str(), value.c_str());
    QModelIndex at;
    const bool added = browser->update(-1, list, e, &at);
    yb_list_del(list);
    if (!added || !at.isValid()) return FAILED;
    browser->set_current_index(at);
    yb_elem* row = browser->get_current_elem();
    // The album model's decoration decides the state and writes its badge into the row.
    browser->get_model()->data(at, Qt::DecorationRole);
    const char* tag = row ? yb_list_getprop(row, "CPNT_IMAGE_TAG") : nullptr;
    // The tag was read beforehand, so a failed display still reports it, with "-" for text and
    // percentage.
    if (!row || !browser->mf_display_image(row)) {
        printf("STATE\t%s\t-\t-\n", tag ? tag : "-");
        return FAILED;
    }
    // The page on top of the stack decides which label is read; a percentage exists only on the
    // progress page.
    const bool partial = browser->status_stack->currentWidget() == browser->progress_page;
    const QString text = partial ? browser->pl_p_status->text() : browser->pl_status->text();
    const std::string percent = partial ? std::to_string(browser->ppr_p_status->value()) : "-";
    printf("STATE\t%s\t%s\t%s\n", tag ? tag : "-", text.toUtf8().constData(), percent.c_str());
    return DONE;
}

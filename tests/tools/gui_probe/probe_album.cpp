#include "probe_album.h"

#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>

#include "yb_gApplication.h"
#include "yb_gImage.h"
#include "yb_gTreeModelDB.h"
#include "yb_list.h"

namespace {

enum { DONE = 0, FAILED = 1, USAGE = 2 };

int usage() {
    fputs("usage: gui_probe dbstatus PATH MODTIME|-\n"
          "       gui_probe albumstate DIR NAME [KEY=VALUE...]\n",
          stderr);
    return USAGE;
}

}  // namespace

int probe_dbstatus(int argc, char** argv) {
    if (argc != 4 || !*argv[2]) return usage();
    std::string path = argv[2];
    if (path[0] != '/') path = QDir::currentPath().toStdString() + "/" + path;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    yb_list* list = yb_list_newlist();
    yb_elem* e = yb_list_addelem(list, nullptr);
    yb_list_addprop(e, "CPNT_TYPE", "F");
    yb_list_addprop(e, "CPNT_DIR", dir.c_str());
    yb_list_addprop(e, "CPNT_NAME", name.c_str());
    if (strcmp(argv[3], "-") != 0) yb_list_addprop(e, "MODTIME", argv[3]);
    yb_gTreeModelDB model(nullptr, nullptr, {"CPNT_NAME", "MODTIME"}, {"Name", "Status"});
    model.update(list, nullptr, nullptr);
    yb_list_del(list);
    const QImage shown = model.index(0, 1).data(Qt::DecorationRole).value<QImage>();
    const char* status = "none";
    for (const char* s : {"unchanged", "modified", "unavailable"}) {
        const QImage picture = yb_gImage::reduced_image(
            QStringLiteral(":/images/cpnt_status_%1.png").arg(QLatin1String(s)), 10, 10);
        if (!shown.isNull() && shown == picture) status = s;
    }
    printf("STATUS\t%s\n", status);
    return DONE;
}

int probe_albumstate(int, char**) {
    fputs("albumstate: not built yet\n", stderr);
    return FAILED;
}

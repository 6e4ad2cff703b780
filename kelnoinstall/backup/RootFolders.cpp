/*
 * Builds the three starting rows of a file browser and fills in the properties that come from the
 * file system. make_root_folders writes the display properties of each row, then add_folder_stats
 * adds name, parent, time and size from the path. One failing row drops the whole list, so a
 * caller gets three complete rows or null.
 */
#include "RootFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "yb_file.h"
#include "yb_log.h"

bool add_folder_stats(yb_elem* e, const char* dirname, const char* trace) {
    struct stat st {};
    if (NTstat(dirname, &st, 1) != 0) return false;
    // Both results are parts of dirname, and the two spare bytes leave room for "/" and its zero
    // even when dirname is empty.
    std::vector<char> dir(strlen(dirname) + 2), name(strlen(dirname) + 2);
    if (!yb_file_get_directory(dirname, dir.data())) {
        yb_list_displayelem_with_level(e, 0, 5);
        YB_LOG_AS(trace, 5, "Can't find cpnt_dir");
        return false;
    }
    if (!yb_file_get_name(dirname, name.data())) {
        yb_list_displayelem_with_level(e, 0, 5);
        YB_LOG_AS(trace, 5, "Can't find cpnt_name");
        return false;
    }
    if (!name[0]) snprintf(name.data(), name.size(), "/");
    char number[32];
    // With a modification time of 100 and a change time of 250, "250" is stored.
    snprintf(number, sizeof number, "%lld",
             static_cast<long long>(st.st_mtime > st.st_ctime ? st.st_mtime : st.st_ctime));
    const bool ok = yb_list_addprop(e, "CPNT_NAME", name.data()) &&
                    yb_list_addprop(e, "CPNT_DIR", dir.data()) && yb_list_addprop(e, "CPNT_MTIME", number);
    snprintf(number, sizeof number, "%lld", static_cast<long long>(st.st_size));
    return ok && yb_list_addprop(e, "CPNT_SIZE", number);
}

yb_list* make_root_folders(const char* owner) {
    const std::string trace = std::string(owner) + "::init_default_panel";
    auto tr = [owner](const char* text) { return QCoreApplication::translate(owner, text).toUtf8(); };
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    QByteArray users = QFileInfo(home).path().toUtf8();
    todosdir(users.data());
    const struct {
        QByteArray disp;
        QByteArray dirname;
        const char* icon;
        QByteArray type;
    } roots[] = {
        {tr("My machine"), QByteArray("/"), "HOST", tr("Host")},
        {tr("All users"), QByteArray(users.constData()), "USERS", tr("File folder")},
        {tr("My account"), home.toUtf8(), "USER", tr("File folder")},
    };
    yb_list* list = yb_list_newlist();
    for (const auto& r : roots) {
        yb_elem* e = list ? yb_list_addelem(list, nullptr) : nullptr;
        const bool ok = e && yb_list_addprop(e, "DIRNAME", r.dirname.constData()) &&
                        yb_list_addprop(e, "CPNT_DISP", r.disp.constData()) &&
                        yb_list_addprop(e, "CPNT_TYPE", "D") &&
                        yb_list_addprop(e, "CPNT_ICON", r.icon) &&
                        yb_list_addprop(e, "TYPE_STR", r.type.constData());
        if (ok) yb_list_displayelem_with_level(e, 0, 8);
        // The stats come last because they need a row that already exists; on failure the rows
        // built so far go with the list.
        if (!ok || !add_folder_stats(e, r.dirname.constData(), trace.c_str())) {
            YB_BADEND_AS(trace.c_str(), 5);
            if (list) yb_list_del(list);
            return nullptr;
        }
    }
    return list;
}

// Reply rows for the tests that hand rows to a page or widget as the dispatcher hands them.
#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "yb_gVector.h"
#include "yb_gvalue.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"

// A reply row from "TYPE:VALUE" texts: i4:N, u4:N, s:TEXT, l:NAME=VALUE,NAME=VALUE (list-level).
inline yb_gVector* row(const std::vector<std::string>& spec) {
    std::vector<void*> values;
    std::vector<int> types;
    for (const std::string& v : spec) {
        const std::string kind = v.substr(0, v.find(':'));
        const std::string val = v.substr(v.find(':') + 1);
        if (kind == "i4" || kind == "u4") {
            const int type = kind == "i4" ? YB_INT4 : YB_UINT4;
            uint32_t n = uint32_t(std::stol(val));
            values.push_back(yb_gvalue_copy(type, &n, false));
            types.push_back(type);
        } else if (kind == "s") {
            values.push_back(yb_mem_copy(val.c_str()));
            types.push_back(YB_PCHAR);
        } else {
            PLIST l = yb_list_newlist();
            for (const QString& p : QString::fromStdString(val).split(',')) {
                const QStringList nv = p.split('=');
                if (nv.size() == 2)
                    yb_list_addlprop(l, nv[0].toUtf8().constData(), nv[1].toUtf8().constData());
            }
            values.push_back(l);
            types.push_back(YB_LIST);
        }
    }
    return new yb_gVector(int(spec.size()), values.data(), types.data(), 1);
}

// The same texts, and "L" for list itself (the row takes it over); reply_rows.cpp.
yb_gVector* reply_row(const std::vector<std::string>& spec, yb_list* list = nullptr);

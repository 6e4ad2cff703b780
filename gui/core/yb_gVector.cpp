/*
 * Holds one reply row as two parallel arrays, where entry i of types tells how entry i of values
 * is read and released. The constructor copies the arrays and owns the values from then on;
 * trans_free_args hands them to yb_gvalue_release, and the destructor calls it before it frees the
 * arrays themselves. The field argc counts the entries valid in both arrays, and the loops over a
 * row rely on it.
 */
#include "yb_gVector.h"

#include <QDebug>

#include <cstring>

#include "yb_env.h"
#include "yb_gvalue.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"

yb_gVector::yb_gVector(int argc_, void** values_, int* types_, int last_)
    : QObject(nullptr), last(last_) {
    YB_LOG_AS("yb_gVector::yb_gVector", 3, "Entering");
    if (argc_ > 0 && values_ && types_) {
        values = static_cast<void**>(yb_malloc(sizeof(void*) * static_cast<size_t>(argc_)));
        types = static_cast<int*>(yb_malloc(sizeof(int) * static_cast<size_t>(argc_)));
        if (values && types) {
            memcpy(values, values_, sizeof(void*) * static_cast<size_t>(argc_));
            memcpy(types, types_, sizeof(int) * static_cast<size_t>(argc_));
            // Set only once both arrays are filled: while argc is 0, trans_free_args and display
            // read neither array.
            argc = argc_;
        } else {
            // Out of memory: the row cannot hold the values, which are released here.
            yb_gvalue_release(argc_, values_, types_, true);
            if (values) yb_free(values);
            if (types) yb_free(types);
            values = nullptr;
            types = nullptr;
        }
    }
    YB_LOG_AS("yb_gVector::yb_gVector", 3, "Exiting");
}

yb_gVector::~yb_gVector() {
    YB_LOG_AS("yb_gVector::~yb_gVector", 3, "Entering");
    // The values go before the arrays, since yb_gvalue_release reads both arrays to find the
    // values and their types.
    trans_free_args();
    if (values) yb_free(values);
    if (types) yb_free(types);
    values = nullptr;
    types = nullptr;
    YB_LOG_AS("yb_gVector::~yb_gVector", 3, "Exiting");
}

int yb_gVector::trans_free_args() {
    YB_LOG_AS("yb_gVector::trans_free_args", 8, "Entering");
    // Released slots become null, so the destructor may run this again after an earlier call.
    if (!yb_gvalue_release(argc, values, types, true)) {
        YB_BADEND_AS("yb_gVector::trans_free_args", 3);
        return 0;
    }
    YB_LOG_AS("yb_gVector::trans_free_args", 8, "Normal end");
    return 1;
}

void yb_gVector::display() const {
    YB_LOG_AS("yb_gVector::display", 3, "Entering");
    if (getpref("YB_GUI_TRACE")) {
        qDebug("yb_gVector::display, argc = %d", argc);
        for (int i = 0; i < argc; ++i) {
            // A negative type carries the size of a binary value: -16 is printed as size 16.
            const int t = types[i];
            if (t >= YB_UINT4 && t <= YB_INT1)
                qDebug("argc(%d), type(integer)", i);
            else if (t == YB_PCHAR)
                qDebug("argc(%d), type(TRANS_TEXT), size (%zu)", i,
                       values[i] ? strlen(static_cast<const char*>(values[i])) : 0);
            else if (t == YB_LIST)
                qDebug("argc(%d), type(TRANS_LIST), elements (%d)", i,
                       values[i] ? yb_list_count(static_cast<PLIST>(values[i])) : 0);
            else if (t == YB_ELEM)
                qDebug("argc(%d), type(TRANS_LIST), one element", i);
            else if (t < 0)
                qDebug("argc(%d), binary, size (%d)", i, -t);
            else
                qDebug("argc(%d), Unknown type (%d)", i, t);
        }
    }
    YB_LOG_AS("yb_gVector::display", 3, "Exiting");
}

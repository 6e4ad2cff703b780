// Type checks and reads of the values of a transaction's reply row, shared by the pages and
// widgets that judge rows: a value is read only after its type has been checked.
#pragma once
#include <QString>

#include <cstdint>

#include "yb_gVector.h"
#include "yb_netio.h"

inline bool row_is(const yb_gVector* row, int i, int type) {
    return i < row->argc && row->types[i] == type && row->values[i];
}
inline bool is_int4(const yb_gVector* row, int i) {
    return row_is(row, i, YB_INT4);
}
inline bool is_uint4(const yb_gVector* row, int i) {
    return row_is(row, i, YB_UINT4);
}
inline bool is_text(const yb_gVector* row, int i) {
    return row_is(row, i, YB_PCHAR);
}
inline bool is_list(const yb_gVector* row, int i) {
    return row_is(row, i, YB_LIST);
}
inline int32_t row_int4(const yb_gVector* row, int i) {
    return *static_cast<const int32_t*>(row->values[i]);
}
// A text value read as UTF-8.
inline QString row_text(const yb_gVector* row, int i) {
    return QString::fromUtf8(static_cast<const char*>(row->values[i]));
}

// probewright's transactions, described once (see yb_trans_desc.h). The handlers are declared
// in probewright.h; the table that registers them is probewright_table.
#pragma once
#include "yb_trans_desc.h"

// A folder's entries, one level: the path, and optionally the navigation options.
inline constexpr yb_trans_desc kDorvNav{.name = "DORV_NAV",
                                        .version = 1,
                                        .args = {YB_PCHAR, YB_PCHAR},
                                        .required = 1,
                                        .answer = {YB_INT4, YB_LIST, YB_PCHAR},
                                        .refusal = {.form = YB_REFUSE_BY_CHECK_CODED}};
// A scan of a folder: the path, and optionally a list of scan options.
inline constexpr yb_trans_desc kDorvScan{.name = "DORV_SCAN",
                                         .version = 1,
                                         .args = {YB_PCHAR, YB_LIST},
                                         .required = 1,
                                         .answer = {YB_INT4, YB_LIST, YB_PCHAR},
                                         .refusal = {.form = YB_REFUSE_BY_CHECK_CODED}};

// carewright's transactions, described once (see yb_trans_desc.h). The handlers are declared
// in carewright.h; the table that registers them is carewright_table.
#pragma once
#include "yb_trans_desc.h"

// The group list, compared with the main daemon's.
inline constexpr yb_trans_desc kDorvReloadGroup{.name = "DORV_RELOAD_GROUP",
                                                .version = 1,
                                                .args = {YB_LIST},
                                                .answer = {YB_INT4, YB_PCHAR},
                                                .refusal = {.form = YB_REFUSE_BY_CHECK}};
// The old log files removed.
inline constexpr yb_trans_desc kDorvRemoveLog{.name = "DORV_REMOVE_LOG",
                                              .version = 1,
                                              .args = {},
                                              .answer = {YB_INT4, YB_PCHAR},
                                              .refusal = {.form = YB_REFUSE_BY_CHECK}};
// A storage's folder created, its record read again, or the storage removed: one element.
inline constexpr yb_trans_desc kDorvStoragePathCreate{.name = "DORV_STORAGEPATH_CREATE",
                                                      .version = 1,
                                                      .args = {YB_ELEM},
                                                      .answer = {YB_INT4, YB_PCHAR},
                                                      .refusal = {.form = YB_REFUSE_BY_CHECK}};
inline constexpr yb_trans_desc kDorvReloadStorage{.name = "DORV_RELOAD_STORAGE",
                                                  .version = 1,
                                                  .args = {YB_ELEM},
                                                  .answer = {YB_INT4, YB_PCHAR},
                                                  .refusal = {.form = YB_REFUSE_BY_CHECK}};
inline constexpr yb_trans_desc kDorvRemoveStorage{.name = "DORV_REMOVE_STORAGE",
                                                  .version = 1,
                                                  .args = {YB_ELEM},
                                                  .answer = {YB_INT4, YB_PCHAR},
                                                  .refusal = {.form = YB_REFUSE_BY_CHECK}};
// An album's record updated: one element.
inline constexpr yb_trans_desc kDorvAlbumUpdate{.name = "DORV_ALBUM_UPDATE",
                                                .version = 1,
                                                .args = {YB_ELEM},
                                                .answer = {YB_INT4, YB_PCHAR},
                                                .refusal = {.form = YB_REFUSE_BY_CHECK}};

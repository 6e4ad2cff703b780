// DORV_ALBUM_UPDATE: the group daemon's record of an album stored in the album list, replacing
// this group's record of that album (the lookup of the album module), under the album lock.
#include "carewright.h"
#include "dv_album.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_worker.h"

int trans_album_update(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    yb_worker_drain(t, t->req_last != 0);
    const int check = yb_trans_check_args(&kDorvAlbumUpdate, count, values, types);
    if (check != TRANS_OK) return yb_worker_refuse(t, kDorvAlbumUpdate, check);
    yb_elem* record = static_cast<yb_elem*>(values[0]);
    yb_list_displayelem_with_level(record, 0, 5);
    // The album list is conf/album.inf of the application folder (root's), written under its
    // lock by path: no other user can change it.
    switch (dv_album_replace(record, yb_worker_groupid())) {
        case DV_ALBUM_OK:
            YB_LOG(1, "You have correctly update album info");
            return yb_worker_ok<kDorvAlbumUpdate>(t, "Got correctly update album info");
        case DV_ALBUM_WRITE:
            // The album list stays as it was: the order is not carried out.
            YB_LOG(1, "Can't write the album list");
            return yb_worker_fail(t, TRANS_ERROR, "You DON'T have correctly update album info");
        default:
            // No list, no lock or no ALBUM_ID: the session ends without an answer.
            YB_LOG(1, "Can't update the album list");
            return 0;
    }
}

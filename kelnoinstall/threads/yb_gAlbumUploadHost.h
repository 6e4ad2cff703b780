// The owner of the album upload workers: it hears how each album pack's file list went (the
// argument is a new text object holding the pack's pathname, which the owner deletes) and how
// each miniature went (count: the miniatures sent so far).
#pragma once
#include "yb_gGenericObject.h"

class QPersistentModelIndex;

class yb_gAlbumUploadHost {
public:
    virtual void albumpack_sent(ybgobj* pathname) = 0;
    virtual void albumpack_not_sent(ybgobj* pathname) = 0;
    virtual void image_sent(QPersistentModelIndex* index, int count) = 0;
    virtual void image_not_sent(QPersistentModelIndex* index) = 0;

protected:
    ~yb_gAlbumUploadHost() = default;
};

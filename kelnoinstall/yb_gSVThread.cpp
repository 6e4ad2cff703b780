/*
 * Implements the album thread without any loading: run returns at once, set_album refuses its
 * record and abandon only stops.
 */
#include "yb_gSVThread.h"

yb_gSVThread::yb_gSVThread(QObject* parent, const QString& name) : yb_gAlbumThread(parent, name) {}

yb_gSVThread::~yb_gSVThread() {
    stop();
    if (isRunning()) wait();
    if (album) yb_list_free_elem(album);
}

bool yb_gSVThread::set_album(yb_elem*) { return false; }
void yb_gSVThread::abandon() { stop(); }
void yb_gSVThread::run() {}

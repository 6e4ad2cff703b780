// The friends' albums page: the device synchronisation of an album.
#include "SSPage.h"

#include "yb_gViewTree.h"
#include "yb_log.h"

bool SSPage::set_synchro_album(yb_elem* album) {
    if (!album) return false;
    if (synchro_album && synchro_album != album) yb_list_free_elem(synchro_album);
    synchro_album = album;
    synchro_pending = true;
    return true;
}

// Not served yet: the panel and its requests.
bool SSPage::synchro() { return false; }
bool SSPage::display_synchro_panel(bool) { return false; }
bool SSPage::create_synchro_panel() { return false; }
bool SSPage::init_synchro_panel() { return false; }
bool SSPage::load_devices_list() { return false; }
bool SSPage::update_devices_list(yb_list* list) {
    if (list) yb_list_del(list);
    return false;
}
bool SSPage::update_device_info(yb_elem*) { return false; }
bool SSPage::save_synchro_info() { return false; }

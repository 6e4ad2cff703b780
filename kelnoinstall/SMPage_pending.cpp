// The album page's operations whose screens come with later work: each answers false ("Bad
// end") and posts nothing, so that the events that call them leave the page as it is.
#include "SMPage.h"
#include "SMPage_trace.h"

#define SMPAGE_NOT_BUILT(method, ...)            \
    bool SMPage::method(__VA_ARGS__) {           \
        SMPAGE_TRACE(#method);                   \
        SMPAGE_FAIL(#method);                    \
    }

// Scan panel.
// Synchronisation, upload and done panel.
SMPAGE_NOT_BUILT(cpntpack_synchronize)
SMPAGE_NOT_BUILT(synchronize_create_album)
SMPAGE_NOT_BUILT(synchronize_create_cpntpack, uint32_t)
SMPAGE_NOT_BUILT(synchronize_before_create_sfentries)
SMPAGE_NOT_BUILT(synchronize_create_sfentries, yb_list*)
SMPAGE_NOT_BUILT(synchronize_update_sfentries, yb_list*)
SMPAGE_NOT_BUILT(activate_album)
SMPAGE_NOT_BUILT(display_cdone_panel)
SMPAGE_NOT_BUILT(init_cdone_panel)

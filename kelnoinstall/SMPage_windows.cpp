// The album page's file browser and viewer windows: the selection criteria, the lists they
// need and their opening.
#include "SMPage.h"
#include "SMPage_trace.h"
#include "yb_gViewList.h"

yb_elem* SMPage::new_criteria() {
    yb_elem* criteria = yb_list_newelem();
    if (!criteria) return nullptr;
    const char* const props[][2] = {
        {"MAX_FILE_SIZE", "0"}, {"MIN_FILE_SIZE", "0"}, {"FILTER", "7"}, {"CATEGORYID", "4"}};
    for (const auto& p : props) {
        if (!yb_list_addprop(criteria, p[0], p[1])) {
            yb_list_free_elem(criteria);
            return nullptr;
        }
    }
    return criteria;
}

void SMPage::delete_windows() {}

bool SMPage::open_browser() {
    SMPAGE_TRACE("open_browser");
    SMPAGE_FAIL("open_browser");
}

bool SMPage::open_viewer(yb_gViewList*) {
    SMPAGE_TRACE("open_viewer");
    SMPAGE_FAIL("open_viewer");
}

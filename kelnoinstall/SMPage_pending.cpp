// The album page's operations whose screens come with later work: each answers false ("Bad
// end") and posts nothing, so that the events that call them leave the page as it is.
#include "SMPage.h"
#include "SMPage_trace.h"

#define SMPAGE_NOT_BUILT(method, ...)            \
    bool SMPage::method(__VA_ARGS__) {           \
        SMPAGE_TRACE(#method);                   \
        SMPAGE_FAIL(#method);                    \
    }


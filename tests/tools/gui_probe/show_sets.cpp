// The sets of gui_probe show for the basic controls; every object is named from "probe".
//   labels   label "label" (with a link), wrapped "multi", "bold", "italic"
//   frames   plain "frame" holding a field "field", styled "info" (holding a label "text"),
//            "block", "drawn", "zone", "tl"
#include <QLineEdit>

#include "probe_show.h"
#include "yb_gBlockFrame.h"
#include "yb_gBold.h"
#include "yb_gDrawnFrame.h"
#include "yb_gDrawnZone.h"
#include "yb_gFrame.h"
#include "yb_gInfoFrame.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gMultiLabel.h"
#include "yb_gTLFrame.h"

namespace {

void labels(ShowHost& host) {
    host.add(new yb_gLabel(&host, "label", "<a href=\"page:2\">two</a>"));
    host.add(new yb_gMultiLabel(&host, "multi", "a wrapped text"));
    host.add(new yb_gBold(&host, "bold", "bold"));
    host.add(new yb_gItalic(&host, "italic", "italic"));
}

void frames(ShowHost& host) {
    auto* frame = new yb_gFrame(&host, "frame");
    auto* field = new QLineEdit(frame);
    field->setObjectName(frame->objectName() + "_field");
    host.add(frame);
    auto* info = new yb_gInfoFrame(&host, "info");
    new yb_gLabel(info, "text", "info");
    host.add(info);
    host.add(new yb_gBlockFrame(&host, "block"));
    host.add(new yb_gDrawnFrame(&host, "drawn"));
    host.add(new yb_gDrawnZone(&host, "zone"));
    host.add(new yb_gTLFrame(&host, "tl"));
}

PROBE_SHOW_SET("labels", labels);
PROBE_SHOW_SET("frames", frames);

}  // namespace

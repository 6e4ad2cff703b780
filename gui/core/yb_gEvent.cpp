/*
 * Builds, copies and destroys GUI events and gives each a printable name. The constructor picks
 * that name from the kind, asking the code table only for kind-2 events, and a copy carries it
 * over. The destructor logs the name, so an event's end can be traced.
 */
#include "yb_gEvent.h"

#include "yb_log.h"

namespace {

// Indexed by code minus PAGE_INIT, so the order must follow yb_gEventCode: code 19 reads entry 16,
// "PUSHBUTTON_CK".
const char* const kNames[] = {
    "PAGE_INIT",       "PAGE_BEFORE_OPENED", "PAGE_OPENED",     "PAGE_CLOSED",
    "PAGE_BT_APPLY",   "PAGE_BT_BACK",       "PAGE_BT_NEXT",    "PAGE_BT_OK",
    "PAGE_BT_CANCEL",  "PAGE_BT_CLOSE",      "CHECKBOX_CS",     "COMBOBOX_IC",
    "LINEEDIT_TC",     "LINEEDIT_EF",        "EDIT_TC",         "EDIT_EF",
    "PUSHBUTTON_CK",   "ACTION_CK",          "SPINBOX_VC",      "GROUPBOX_CK",
    "VIEWLIST_2C",     "VIEWLIST_VC",        "RADIO_CS",        "NAVIGATOR_CK",
    "DATETIME_VC",     "TIME_VC",            "LISTWIDGET_IA",   "BROWSER_LC",
    "LISTWIDGET_IC",   "MSG",                "THREAD_ET",       "THREADIMAGE_IA",
    "USER",            "COMBOBOX_IA",        "IMAGEFRAME_CK",   "LINEEDIT_RP",
    "EDIT_RP",         "PANEL_CLOSE",        "LABEL_LCK",       "MENU_CK",
    "IMAGEVIEWER_RCK", "IMAGEVIEWER_LCK",    "PAGE_RELOAD",     "IMAGEVIEWER_FCK",
    "IMAGEVIEWER_ECK", "IMAGEVIEWER_DCK",    "WINDOW_CLOSE",    "VIEW_IS",
    "KEY_DELETE",      "VIEW_IU",
};
// Checks the number of entries only (52 - 3 + 1 = 50); two swapped names would still compile.
static_assert(sizeof kNames / sizeof kNames[0] == VIEW_IU - PAGE_INIT + 1);

}  // namespace

yb_gEvent::yb_gEvent(int kind_, QObject* sender_, QObject* argument_, int code_, QEvent::Type type)
    : QEvent(type), kind(kind_), code(code_), sender(sender_), argument(argument_) {
    YB_LOG_AS("yb_gEvent::yb_gEvent", 9, "Entering");
    // Qt builds events accepted; left so, yb_gApplication::sendEvent would stop at the first
    // receiver.
    ignore();
    if (kind == YB_GEVENT_TRA)
        event_name = QStringLiteral("YB_EVT_TRA");
    else if (kind == YB_GEVENT_GUI)
        event_name = name(code);
    else
        event_name = QStringLiteral("Unknown event");
    YB_LOG_AS("yb_gEvent::yb_gEvent", 9, "Exiting");
}

// Does not call ignore(), so a copy of a claimed event stays claimed.
yb_gEvent::yb_gEvent(const yb_gEvent& other)
    : QEvent(other),
      kind(other.kind),
      code(other.code),
      sender(other.sender),
      argument(other.argument),
      event_name(other.event_name) {}

yb_gEvent::~yb_gEvent() {
    YB_LOG_AS("yb_gEvent::~yb_gEvent", 9, "Entering");
    YB_LOG_AS("yb_gEvent::~yb_gEvent", 9, "yb_gEvent is (%s)", event_name.toUtf8().constData());
    // Only the pointers are cleared; the objects belong to others.
    sender = nullptr;
    argument = nullptr;
    YB_LOG_AS("yb_gEvent::~yb_gEvent", 9, "Normal end");
}

QString yb_gEvent::name(int code) {
    if (code >= PAGE_INIT && code <= KEY_DELETE)
        return QString::fromLatin1(kNames[code - PAGE_INIT]);
    return QStringLiteral("Unknown GUI event name");
}

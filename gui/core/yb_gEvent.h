// The GUI event: every notification between controls, pages, windows, worker threads and the
// request dispatcher. A Qt event of type 1000 with a kind, a code, the object that raised it,
// an optional argument and a printable name. It owns neither its sender nor its argument.
//
// Built not accepted: a receiver claims it by accepting it. Sent up the parent chain with
// yb_gApplication::sendEvent (on the stack), or posted to one receiver (on the heap, deleted
// by the event loop after delivery).
#pragma once
#include <QEvent>
#include <QObject>
#include <QString>

// The Qt event type of every GUI event.
inline constexpr QEvent::Type YB_GEVENT_TYPE = static_cast<QEvent::Type>(1000);

// Kinds of GUI event.
enum { YB_GEVENT_TRA = 1, YB_GEVENT_GUI = 2 };

// Codes of kind-2 events; 2 and 52 to 9999 have no meaning, applications use 10000 up.
// PAGE_REPLY is no kind-2 code: it is the code with which a page's gui_event receives the
// reply row of one of its requests (a kind-1 event), the row as argument.
enum yb_gEventCode {
    PAGE_REPLY = 1,
    PAGE_INIT = 3,
    PAGE_BEFORE_OPENED = 4,
    PAGE_OPENED = 5,
    PAGE_CLOSED = 6,
    PAGE_BT_APPLY = 7,
    PAGE_BT_BACK = 8,
    PAGE_BT_NEXT = 9,
    PAGE_BT_OK = 10,
    PAGE_BT_CANCEL = 11,
    PAGE_BT_CLOSE = 12,
    CHECKBOX_CS = 13,
    COMBOBOX_IC = 14,
    LINEEDIT_TC = 15,
    LINEEDIT_EF = 16,
    EDIT_TC = 17,
    EDIT_EF = 18,
    PUSHBUTTON_CK = 19,
    ACTION_CK = 20,
    SPINBOX_VC = 21,
    GROUPBOX_CK = 22,
    VIEWLIST_2C = 23,
    VIEWLIST_VC = 24,
    RADIO_CS = 25,
    NAVIGATOR_CK = 26,
    DATETIME_VC = 27,
    TIME_VC = 28,
    LISTWIDGET_IA = 29,
    BROWSER_LC = 30,
    LISTWIDGET_IC = 31,
    MSG = 32,
    THREAD_ET = 33,
    THREADIMAGE_IA = 34,
    USER = 35,
    COMBOBOX_IA = 36,
    IMAGEFRAME_CK = 37,
    LINEEDIT_RP = 38,
    EDIT_RP = 39,
    PANEL_CLOSE = 40,
    LABEL_LCK = 41,
    MENU_CK = 42,
    IMAGEVIEWER_RCK = 43,
    IMAGEVIEWER_LCK = 44,
    PAGE_RELOAD = 45,
    IMAGEVIEWER_FCK = 46,
    IMAGEVIEWER_ECK = 47,
    IMAGEVIEWER_DCK = 48,
    WINDOW_CLOSE = 49,
    VIEW_IS = 50,
    KEY_DELETE = 51,
    VIEW_IU = 52,  // a row unticked by the user
    YB_GEVENT_APPLICATION = 10000,
};

class yb_gEvent : public QEvent {
public:
    yb_gEvent(int kind, QObject* sender, QObject* argument, int code,
              QEvent::Type type = YB_GEVENT_TYPE);
    // A copy with the same fields and the same accepted flag, for forwarding an event.
    yb_gEvent(const yb_gEvent& other);
    yb_gEvent& operator=(const yb_gEvent&) = delete;
    ~yb_gEvent() override;

    // The name of a code: "PAGE_INIT" ... "KEY_DELETE", else "Unknown GUI event name".
    static QString name(int code);

    int kind;
    int code;
    QObject* sender;
    QObject* argument;
    QString event_name;
};

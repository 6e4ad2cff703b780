/*
 * Builds a tool bar with three exclusive service tabs and a two-part Quit control, and turns what
 * happens on them into events for the page that holds the bar. The constructor creates the buttons
 * and stores them in the member pointers, and event() later compares an event's sender with those
 * same pointers to tell which service is meant. select_service() takes the same road from the
 * program's side: it clicks a button, and the click comes back through event() like a user's. No
 * chosen service is stored here; the checked button is the sole trace of it.
 */
#include "yb_gServiceBar.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QPixmap>

#include "yb_gApplication.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gLabelButton.h"
#include "yb_gPushButton.h"
#include "yb_gWidget.h"
#include "yb_log.h"
#include "gui_states.h"

namespace {

const char* const kButtonStyle =
    "yb_gPushButton, yb_gPushButton:hover, yb_gPushButton:flat {padding-top: 5px; "
    "padding-bottom: 5px; padding-left: 10px; padding-right: 10px; border: none; } "
    "yb_gPushButton:checked {padding-top: 5px; padding-bottom: 5px; padding-left: 10px; "
    "padding-right: 10px; border:none; background-image: "
    "url(:images/toolbar/kelno_transparent.png);} yb_gPushButton:pressed {padding-top: 5px; "
    "padding-bottom: 5px; padding-left: 10px; padding-right: 10px; border: none; "
    "background-color: %1;}";

const char* const kBarStyle =
    ".yb_gServiceBar { padding: 0px; spacing: 0px; margin: 0px;  border: 1px outset gray; "
    "border-top-left-radius: 8px ; border-top-right-radius: 8px ; background-color: "
    "transparent; background-image: url(:images/toolbar/kelno_background.png); "
    "background-position: center left; background-repeat: repeat-x;}";

// The line is a child of the bar, so Qt deletes it along with the bar.
QFrame* separator(QWidget* bar) {
    auto* line = new QFrame(bar);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Raised);
    return line;
}

}  // namespace

yb_gServiceBar::yb_gServiceBar(QWidget* parent, const QString& name) : yb_gToolBar(parent, name) {
    yb_gWidgetTrace trace("yb_gServiceBar::yb_gServiceBar", 3);
    setFocusPolicy(Qt::StrongFocus);

    QFont font = this->font();
    font.setPointSize(10);

    // A QButtonGroup is exclusive unless told otherwise, so checking one tab unchecks the other
    // two. The buttons join it further down, once the loop has created them.
    auto* group = new QButtonGroup(this);

    // The %1 in the sheet's pressed rule becomes the colour's name, in the form #rrggbb.
    const QString style =
        QString::fromLatin1(kButtonStyle).arg(yb_gApplication::highlightLightColor.name());
    struct Service {
        yb_gPushButton** member;
        const char* name;
        QString text;
        const char* icon;
    };
    // Each row holds the address of a member pointer, and the loop writes the new button through
    // it. A new tab needs a row here, a place in the group, an addWidget() call and a case in both
    // select_service() and event().
    const Service services[] = {
        {&ppb_protect, "protect", tr("Backup"), ":/images/toolbar/kelno_protection.png"},
        {&ppb_sharing, "sharing", tr("Sharing"), ":/images/toolbar/kelno_sharing.png"},
        {&ppb_profil, "profil", tr("Your account"), ":/images/kelno_user.png"},
    };
    for (const Service& s : services) {
        auto* b = new yb_gPushButton(this, QString::fromLatin1(s.name), s.text);
        b->setIcon(QIcon(QString::fromLatin1(s.icon)));
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
        b->setFont(font);
        b->setIconSize(QSize(20, 20));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(style);
        *s.member = b;
    }

    // The picture and the word are created with the same object name, so tell them apart by
    // pointer, as event() does.
    plb_quit_icon = new yb_gLabelButton(this, QStringLiteral("plb_quit"), QString());
    plb_quit_icon->setPixmap(QPixmap::fromImage(
        yb_gImage::reduced_image(QStringLiteral(":/images/toolbar/kelno_quit.png"), 15, 15)));

    plb_quit = new yb_gLabelButton(this, QStringLiteral("plb_quit"), tr("Quit"));
    // With TabFocus the keyboard can reach the word, while a mouse press does not move the focus
    // to it.
    plb_quit->setFocusPolicy(Qt::TabFocus);
    QFont quit_font = plb_quit->font();
    quit_font.setPointSize(11);
    quit_font.setWeight(QFont::Bold);
    plb_quit->setFont(quit_font);
    plb_quit->setStyleSheet(QStringLiteral("yb_gLabelButton {color: #36644d;}"));

    group->addButton(ppb_protect);
    group->addButton(ppb_sharing);
    group->addButton(ppb_profil);

    QFrame* lines[4];
    for (QFrame*& line : lines) line = separator(this);

    // Spacers 0, 1 and 2 are at most 10 pixels wide and spacer 3 is exactly 5, between the Quit
    // picture and its word. Spacer 4 has no limit: it stands between the last tab's line and Quit,
    // and can take up the free width.
    yb_gLabel* spacers[5];
    for (yb_gLabel*& s : spacers) s = new yb_gLabel(this, QString(), QString());
    for (int i = 0; i < 3; ++i) spacers[i]->setMaximumWidth(10);
    spacers[3]->setFixedWidth(5);

    // The order of these calls is the order of the items along the bar.
    addWidget(spacers[0]);
    addWidget(spacers[1]);
    addWidget(lines[0]);
    addWidget(ppb_protect);
    addWidget(lines[1]);
    addWidget(ppb_sharing);
    addWidget(lines[2]);
    addWidget(ppb_profil);
    addWidget(lines[3]);
    addWidget(spacers[4]);
    addWidget(plb_quit_icon);
    addWidget(spacers[3]);
    addWidget(plb_quit);
    addWidget(spacers[2]);

    setMaximumHeight(30);
    // The leading dot makes the selector match this exact class, so the border and background are
    // not applied to the buttons and labels inside.
    setStyleSheet(QString::fromLatin1(kBarStyle));
}

yb_gServiceBar::~yb_gServiceBar() {
    yb_gWidgetTrace trace("yb_gServiceBar::~yb_gServiceBar", 3);
    YB_LOG_AS("yb_gServiceBar::~yb_gServiceBar", 3, "Name: %s", objectName().toUtf8().constData());
}

// A click is used instead of setChecked() because the page has to be told as well as the tab
// marked. The true result means that the number was known; it says nothing about what the page did
// with the event.
bool yb_gServiceBar::select_service(int service) {
    yb_gWidgetTrace trace("yb_gServiceBar::select_service", 3);
    yb_gPushButton* button = nullptr;
    switch (service) {
        case SERVICE_BACKUP:
            button = ppb_protect;
            break;
        case SERVICE_SHARING:
            button = ppb_sharing;
            break;
        case SERVICE_ACCOUNT:
            button = ppb_profil;
            break;
        default:
            break;
    }
    if (!button) {
        YB_BADEND_AS("yb_gServiceBar::select_service", 3);
        return false;
    }
    button->click();
    return true;
}

bool yb_gServiceBar::event(QEvent* e) {
    if (!e) {
        YB_FAILLINE();
        return false;
    }
    // Qt's own events (painting, layout, mouse) must reach the base class, or the bar would stop
    // working as a widget.
    if (e->type() != YB_GEVENT_TYPE) return QToolBar::event(e);
    yb_gWidgetTrace trace("yb_gServiceBar::event", 3);
    YB_LOG_AS("yb_gServiceBar::event", 3, "Entering '%s'", objectName().toUtf8().constData());
    auto* ev = static_cast<yb_gEvent*>(e);
    QObject* page = getParentPage();
    // Without a page there is nobody to tell: the event has no effect.
    auto deliver = [page](yb_gEvent* out) {
        if (page) QCoreApplication::sendEvent(page, out);
    };

    if (ev->kind == YB_GEVENT_GUI && ev->code == PUSHBUTTON_CK) {
        // Zero stands for "not a tab", which works because the three service numbers are not zero.
        int service = 0;
        if (ev->sender == ppb_protect)
            service = SERVICE_BACKUP;
        else if (ev->sender == ppb_sharing)
            service = SERVICE_SHARING;
        else if (ev->sender == ppb_profil)
            service = SERVICE_ACCOUNT;
        if (service) {
            // The delivery is synchronous: the value lives until the page has handled it.
            yb_gGenericObject value(service);
            yb_gEvent out(YB_GEVENT_GUI, this, &value, YB_GSERVICEBAR_SERVICE);
            deliver(&out);
        } else if (ev->sender == plb_quit || ev->sender == plb_quit_icon) {
            yb_gEvent out(YB_GEVENT_GUI, this, nullptr, PAGE_BT_CLOSE);
            deliver(&out);
        }
        return true;
    }
    // The sender is changed in a copy, so whoever handles the original event afterwards still sees
    // the real one.
    yb_gEvent copy(*ev);
    copy.sender = this;
    deliver(&copy);
    return true;
}

// The sets and steps of gui_probe show for the record-list and text widgets. Every list-driven
// set is built on three elements whose CPNT_NAME is "a", "b" and "c".
//   combo      combo box "combo"
//   textedit   text edit "text" (placeholder "<note>")
//   datetime   date-time field "when"
//   browser    text browser "browser", three lines, with the links "https://kelno.example/",
//              "page2" and "mailto:x@kelno.example"
//   tooltip    tool-tip window "probe_tip" (a window of its own, listed under the host), shown
//   listbutton list button "listbutton"
//   panel      panel with a close button "panel" (close button probe_panel__int_close) holding
//              a push button "ok"
//   selbox     selection box "selbox" with three labels "a", "b", "c", showing "a"
//   masked     masked frame "masked", open, showing panel "panel" that holds a label button "lb"
//
//   pick:NAME:INDEX   the user picks entry INDEX of a combo box (popup, then Return) or of a
//                     list button (the entry's menu action is triggered)
//   link:NAME:INDEX   activates link INDEX (from 0) of a label or text browser: a click on it in
//                     a browser, the label's link activation for a label
//   leave:NAME        the mouse leaves the widget
//   central:BOX:NAME  set_central_widget of selection box BOX with the widget NAME
//   back:BOX          set_previous_widget of selection box BOX
// Links that go to the desktop's browser print URL\t<url> instead.
#include <QAbstractItemView>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>
#include <memory>

#include "probe_show.h"
#include "yb_gComboBox.h"
#include "yb_gDateTime.h"
#include "yb_gLabelButton.h"
#include "yb_gListButton.h"
#include "yb_gMaskedFrame.h"
#include "yb_gMaskedPanel.h"
#include "yb_gPanelClose.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gTextBrowser.h"
#include "yb_gTextEdit.h"
#include "yb_gToolTip.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

// Prints the links handed to the desktop's browser instead of opening them.
class UrlPrinter : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl& url) {
        printf("URL\t%s\n", probe_show_escape(url.toString()).c_str());
        fflush(stdout);
    }
};

void print_external_links() {
    static UrlPrinter printer;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &printer, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &printer, "open");
}


yb_list_ptr abc() {
    yb_list_ptr l(yb_list_newlist());
    for (const char* v : {"a", "b", "c"})
        yb_list_addprop(yb_list_addelem(l.get(), nullptr), "CPNT_NAME", v);
    return l;
}

bool more_index_of(const std::string& s, int* out) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = atoi(s.c_str());
    return true;
}

void combo(ShowHost& host) {
    host.add(new yb_gComboBox(&host, "combo", abc().get(), {"CPNT_NAME"}, {"Name"}));
}

void textedit(ShowHost& host) {
    host.add(new yb_gTextEdit(&host, "text", "note"));
}

void datetime(ShowHost& host) {
    host.add(new yb_gDateTime(&host, "when"));
}

void more_browser(ShowHost& host) {
    auto* b = new yb_gTextBrowser(&host, "browser", 3, false);
    b->set_html(QStringLiteral(
        "<a href=\"https://kelno.example/\">site</a> <a href=\"page2\">next</a> "
        "<a href=\"mailto:x@kelno.example\">mail</a>"));
    host.add(b);
}

void tooltip(ShowHost& host) {
    auto* tip = new yb_gToolTip(QStringLiteral("probe_tip"));
    // Listed with the host's objects and gone with it; still a tool-tip window of its own.
    tip->setParent(&host, tip->windowFlags());
    tip->show();
}

void listbutton(ShowHost& host) {
    host.add(new yb_gListButton(&host, "listbutton", abc().get(), "CPNT_NAME"));
}

void panel(ShowHost& host) {
    auto* p = new yb_gPanelClose(&host, "panel", true);
    p->add_widget(new yb_gPushButton(p, "ok", "OK"), 0, nullptr);
    host.add(p);
}

void selbox(ShowHost& host) {
    auto* box = new yb_gSelBox(&host, "selbox");
    for (const char* name : {"a", "b", "c"}) {
        auto* l = new QLabel(QString::fromLatin1(name).toUpper(), box);
        l->setObjectName(box->objectName() + "_" + name);
        l->hide();
    }
    box->set_central_widget(box->findChild<QLabel*>(box->objectName() + "_a"));
    host.add(box);
}

void masked(ShowHost& host) {
    auto* frame = new yb_gMaskedFrame(&host, "masked", false);
    auto* panel = new yb_gMaskedPanel(frame, "panel");
    new yb_gLabelButton(panel, "lb", "button");
    frame->set_panel(panel);
    host.add(frame);
}

int pick(ShowHost& host, const std::vector<std::string>& f) {
    int row = 0;
    if (!more_index_of(f[1], &row)) return SHOW_USAGE;
    QObject* o = probe_show_find(host, f[0]);
    if (auto* lb = qobject_cast<yb_gListButton*>(o)) {
        QAction* entry = lb->get_action(row);
        if (!entry) return SHOW_FAILED;
        entry->trigger();
        return SHOW_DONE;
    }
    auto* box = qobject_cast<yb_gComboBox*>(o);
    if (!box || row >= box->count()) return SHOW_FAILED;
    box->showPopup();
    probe_show_settle();
    QAbstractItemView* view = box->view();
    view->setCurrentIndex(box->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
    return SHOW_DONE;
}

// The anchors of a document in text order: where each starts, how long it is, its target.
struct Anchor {
    int position;
    int length;
    QString href;
};

std::vector<Anchor> anchors(const QTextDocument& doc) {
    std::vector<Anchor> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.isValid() && frag.charFormat().isAnchor())
                out.push_back({frag.position(), frag.length(), frag.charFormat().anchorHref()});
        }
    return out;
}

int link(ShowHost& host, const std::vector<std::string>& f) {
    int index = 0;
    if (!more_index_of(f[1], &index)) return SHOW_USAGE;
    print_external_links();
    QObject* o = probe_show_find(host, f[0]);
    if (auto* b = qobject_cast<QTextBrowser*>(o)) {
        const std::vector<Anchor> list = anchors(*b->document());
        if (index >= int(list.size())) return SHOW_FAILED;
        QTextCursor c(b->document());
        c.setPosition(list[index].position + list[index].length / 2);
        const QRect r = b->cursorRect(c);
        QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(r.x(), r.y() + r.height() / 2));
        return SHOW_DONE;
    }
    if (auto* l = qobject_cast<QLabel*>(o)) {
        QTextDocument doc;
        doc.setHtml(l->text());
        const std::vector<Anchor> list = anchors(doc);
        if (index >= int(list.size())) return SHOW_FAILED;
        Q_EMIT l->linkActivated(list[index].href);
        return SHOW_DONE;
    }
    return SHOW_FAILED;
}

int central(ShowHost& host, const std::vector<std::string>& f) {
    auto* box = qobject_cast<yb_gSelBox*>(probe_show_find(host, f[0]));
    QWidget* w = probe_show_find_widget(host, f[1]);
    if (!box || !w) return SHOW_FAILED;
    box->set_central_widget(w);
    return SHOW_DONE;
}

int back(ShowHost& host, const std::vector<std::string>& f) {
    auto* box = qobject_cast<yb_gSelBox*>(probe_show_find(host, f[0]));
    if (!box) return SHOW_FAILED;
    box->set_previous_widget();
    return SHOW_DONE;
}

int leave(ShowHost& host, const std::vector<std::string>& f) {
    QWidget* w = probe_show_find_widget(host, f[0]);
    if (!w) return SHOW_FAILED;
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
    return SHOW_DONE;
}

PROBE_SHOW_SET("combo", combo);
PROBE_SHOW_SET("textedit", textedit);
PROBE_SHOW_SET("datetime", datetime);
PROBE_SHOW_SET("tooltip", tooltip);
PROBE_SHOW_SET("masked", masked);
PROBE_SHOW_SET("listbutton", listbutton);
PROBE_SHOW_SET("panel", panel);
PROBE_SHOW_SET("selbox", selbox);
PROBE_SHOW_STEP("pick", 2, 2, pick);
PROBE_SHOW_STEP("link", 2, 2, link);
PROBE_SHOW_STEP("leave", 1, 1, leave);
PROBE_SHOW_STEP("central", 2, 2, central);
PROBE_SHOW_STEP("back", 1, 1, back);

}  // namespace

// The text browser of the "browser" set, which also holds the generic browser (show_browser.cpp).
void probe_show_text_browser(ShowHost& host) {
    more_browser(host);
}

#include "show_more.moc"

// gui_probe layout, and the show sets of the pages:
//   wizard      wizard window "probe" (initWindow) with main page "main" and recording pages
//               "one" (0x41, next -> two), "two" (0x43, back -> one, next -> three) and "three"
//               (0x46, back -> two); each page records what its gui_event gets and accepts it,
//               except the codes given with --refuse CODE
//   mainwindow  main window "probe" with a navigator "navigator" of eight icons over a page
//               frame "pages" of eight recording pages "page0" ... "page7"
// Steps:
//   page:N       the main page's setPage with index N
//   pagehide:N   setPage with the page at N and show 0
//   close        the user's closing of the window
//   mask:NAME    the main page's set_window_mask keeping NAME usable
//   unmask       the main page's unset_window_mask
//   status:TEXT  the current page's message(TEXT)
//   action:NAME  triggers the action of that full name
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe_pages.h"
#include "probe_show.h"
#include "yb_gApplication.h"
#include "yb_gEvent.h"
#include "yb_gIconFrame.h"
#include "yb_gListWidget.h"
#include "yb_gMainPage.h"
#include "yb_gMainWindow.h"
#include "yb_gPage.h"
#include "yb_gPageFrame.h"
#include "yb_gPushButton.h"
#include "yb_gStackedWidget.h"
#include "yb_gTra.h"
#include "yb_gWizardWindow.h"

namespace {

// A page that records what its gui_event receives; refuses the codes of --refuse.
class RecordingPage : public yb_gPage {
public:
    RecordingPage(QWidget* parent, const QString& name, int mask) : yb_gPage(parent, name, mask) {
        auto* box = new QVBoxLayout(this);
        box->addWidget(new QLabel(name, this));
        setButtons();
    }
    bool gui_event(QObject* from, int code, QObject* arg) override {
        const yb_gEvent seen(code == 1 ? YB_GEVENT_TRA : YB_GEVENT_GUI, from, arg, code);
        probe_show_record(this, seen);
        for (int refused : probe_show_refused())
            if (refused == code) return false;
        return true;
    }
};

void build_wizard(ShowHost& host) {
    auto* window = new yb_gWizardWindow(&host, QStringLiteral("probe"), true);
    // A main window is always a window of its own; this one sits inside the host.
    window->setWindowFlags(Qt::Widget);
    auto* main = new yb_gMainPage(window, QStringLiteral("main"));
    auto* one = new RecordingPage(main, QStringLiteral("one"), 0x41);
    auto* two = new RecordingPage(main, QStringLiteral("two"), 0x43);
    auto* three = new RecordingPage(main, QStringLiteral("three"), 0x46);
    for (yb_gPage* p : {static_cast<yb_gPage*>(one), static_cast<yb_gPage*>(two),
                        static_cast<yb_gPage*>(three)})
        main->pages->addWidget(p);
    one->setNextPage(two);
    two->setBackPage(one);
    two->setNextPage(three);
    three->setBackPage(two);
    window->initWindow(main, nullptr);
    host.add(window);
}

PROBE_SHOW_SET("wizard", build_wizard);

void build_mainwindow(ShowHost& host) {
    auto* window = new yb_gMainWindow(&host, QStringLiteral("probe"));
    window->setWindowFlags(Qt::Widget);
    auto* nav = new yb_gIconFrame(window, QStringLiteral("navigator"));
    auto* frame = new yb_gPageFrame(window, QStringLiteral("pages"));
    for (int i = 0; i < 8; ++i) {
        new QListWidgetItem(QStringLiteral("Zone%1").arg(i + 1), nav->iconsListWidget);
        frame->pagesStacked->addWidget(
            new RecordingPage(frame->pagesStacked, QStringLiteral("page%1").arg(i), 0x40));
    }
    window->initWindow(nav, frame);
    host.add(window);
}

PROBE_SHOW_SET("mainwindow", build_mainwindow);

yb_gWizardWindow* wizard(ShowHost& host) {
    return host.findChild<yb_gWizardWindow*>(QString(), Qt::FindChildrenRecursively);
}

bool pages_index_of(const std::string& s, long* out) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = strtol(s.c_str(), nullptr, 10);
    return true;
}

int step_page(ShowHost& host, const std::vector<std::string>& f, int show) {
    auto* w = wizard(host);
    long n = 0;
    if (!pages_index_of(f[0], &n)) return SHOW_USAGE;
    if (!w || !w->mainPage) return SHOW_FAILED;
    if (show)
        w->mainPage->setPage(int(n));
    else
        w->mainPage->setPage(qobject_cast<yb_gPage*>(w->mainPage->pages->widget(int(n))), nullptr, 0);
    return SHOW_DONE;
}

PROBE_SHOW_STEP("page", 1, 1, [](ShowHost& h, const std::vector<std::string>& f) {
    return step_page(h, f, 1);
});
PROBE_SHOW_STEP("pagehide", 1, 1, [](ShowHost& h, const std::vector<std::string>& f) {
    return step_page(h, f, 0);
});
PROBE_SHOW_STEP("close", 0, 0, [](ShowHost& h, const std::vector<std::string>&) {
    auto* w = wizard(h);
    if (!w) return int(SHOW_FAILED);
    QCloseEvent e;
    QCoreApplication::sendEvent(w, &e);
    printf("CLOSE\t%s\n", e.isAccepted() ? "accepted" : "ignored");
    return int(SHOW_DONE);
});
PROBE_SHOW_STEP("mask", 1, 1, [](ShowHost& h, const std::vector<std::string>& f) {
    auto* w = wizard(h);
    QWidget* keep = probe_show_find_widget(h, f[0]);
    if (!w || !w->mainPage || !keep) return int(SHOW_FAILED);
    return w->mainPage->set_window_mask(keep) ? int(SHOW_DONE) : int(SHOW_FAILED);
});
PROBE_SHOW_STEP("unmask", 0, 0, [](ShowHost& h, const std::vector<std::string>&) {
    auto* w = wizard(h);
    if (!w || !w->mainPage) return int(SHOW_FAILED);
    return w->mainPage->unset_window_mask() ? int(SHOW_DONE) : int(SHOW_FAILED);
});
PROBE_SHOW_STEP("status", 1, 1, [](ShowHost& h, const std::vector<std::string>& f) {
    auto* w = wizard(h);
    auto* page = w && w->mainPage ? w->mainPage->currentPage.data() : nullptr;
    if (!page) return int(SHOW_FAILED);
    page->message(QString::fromUtf8(f[0].c_str()));
    return int(SHOW_DONE);
});
PROBE_SHOW_STEP("action", 1, 1, [](ShowHost& h, const std::vector<std::string>& f) {
    auto* a = qobject_cast<QAction*>(probe_show_find(h, f[0]));
    if (!a) return int(SHOW_FAILED);
    a->trigger();
    return int(SHOW_DONE);
});

// The button name of a standard button: the last part of its full name.
QString button_name(const QWidget* b) {
    const QString n = b->objectName();
    return n.mid(n.lastIndexOf(QLatin1Char('_')) + 1);
}

// The page that receives the rows of a request posted through its main page.
class ReplyPage : public yb_gPage {
public:
    ReplyPage(QWidget* parent, std::function<void(QObject*)> on_reply)
        : yb_gPage(parent, QStringLiteral("req"), 0x40), on_reply_(std::move(on_reply)) {}
    bool gui_event(QObject* from, int code, QObject* arg) override {
        if (code != 1) return true;
        // Each row comes from the page's own request.
        if (!qobject_cast<yb_gTra*>(from) || from->parent() != this) {
            printf("FROM\tother\n");
            fflush(stdout);
        }
        on_reply_(arg);
        return true;
    }

private:
    std::function<void(QObject*)> on_reply_;
};

}  // namespace

int probe_layout(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: gui_probe layout MASK\n", stderr);
        return SHOW_USAGE;
    }
    char* end = nullptr;
    const long mask = strtol(argv[2], &end, 0);
    if (!*argv[2] || *end || mask < 0 || mask > 0x7f) {
        fputs("usage: gui_probe layout MASK\n", stderr);
        return SHOW_USAGE;
    }
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    auto* page = new yb_gPage(&window, QStringLiteral("page"), int(mask));
    auto* box = new QVBoxLayout(&window);
    box->addWidget(page);
    new QVBoxLayout(page);
    page->setButtons();
    std::string row = "ROW", tab = "TAB", created = "CREATED";
    if (page->buttonLayout)
        for (int i = 0; i < page->buttonLayout->count(); ++i)
            if (QWidget* w = page->buttonLayout->itemAt(i)->widget())
                row += "\t" + button_name(w).toStdString();
    QList<QWidget*> buttons;
    // In creation order.
    for (QWidget* b : {page->cancelButton, page->nextButton, page->backButton, page->closeButton,
                       page->applyButton, page->okButton})
        if (b) buttons.append(b);
    for (QWidget* b : buttons) created += "\t" + button_name(b).toStdString();
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
        if (buttons.contains(w))
            tab += "\t" + button_name(w).toStdString();
    printf("%s\n%s\n%s\n", row.c_str(), tab.c_str(), created.c_str());
    fflush(stdout);
    return SHOW_DONE;
}

std::unique_ptr<QWidget> probe_reply_window(std::function<void(QObject* row)> on_reply,
                                            yb_gPage** page) {
    auto window = std::make_unique<yb_gWizardWindow>(nullptr, QStringLiteral("probe"), false);
    auto* main = new yb_gMainPage(window.get(), QStringLiteral("main"));
    auto* req = new ReplyPage(main, std::move(on_reply));
    main->pages->addWidget(req);
    window->initWindow(main, nullptr);
    main->setPage(req, nullptr, 0);
    *page = req;
    return window;
}

/*
 * Lays out the update page and moves it through the engine's three steps from one event handler,
 * gui_event. Opening the page starts the first step; the end of each thread comes back as
 * THREAD_ET, and the sender tells which step ended and so what follows. Beyond their int result
 * the steps hand data over through the engine's package_info and download_error, read here once
 * the step has ended. Download progress takes another way: report_progress finds the page through
 * a file-wide atomic pointer and queues a call to progress_report. Texts and percentages pass
 * through set_info and set_progress, which also signal observers.
 */
#include "GUSelectionPage.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <atomic>

#include "update_engine.h"
#include "yb_gApplication.h"
#include "yb_gBold.h"
#include "yb_gEvent.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanelClose.h"
#include "yb_gProgressBar.h"
#include "yb_gThreadRun.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// The page that receives the download's progress; null when there is none.
std::atomic<GUSelectionPage*> g_progress_page{nullptr};

// On the download thread: the report is queued to the page's thread.
void report_progress(int percent, unsigned seq) {
    GUSelectionPage* page = g_progress_page;
    if (!page) return;
    // The page is the call's context object, so the lambda runs in the event loop of the page's
    // thread, and Qt drops a call still queued when the page is destroyed.
    QMetaObject::invokeMethod(
        page, [page, percent, seq]() { page->progress_report(percent, seq); },
        Qt::QueuedConnection);
}

// Base and Window panel colour, texts in the highlight colour.
QPalette light_palette(const QPalette& base) {
    QPalette pal = base;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Base, yb_gApplication::panelColor);
        pal.setColor(g, QPalette::Window, yb_gApplication::panelColor);
        pal.setColor(g, QPalette::WindowText, yb_gApplication::highlightColor);
        pal.setColor(g, QPalette::ButtonText, yb_gApplication::highlightColor);
    }
    // Must come after the loop, which has just given the Disabled group the same text colour as
    // the other two.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, yb_gApplication::highlightLightColor);
    return pal;
}

void set_point_size(QWidget* w, int points) {
    QFont f = w->font();
    f.setPointSize(points);
    w->setFont(f);
}

}  // namespace

GUSelectionPage::GUSelectionPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    if (ftp_servers) yb_list_del(ftp_servers);
    // Cleared after the deletion, so that a later null test such as the one above does not take
    // the old list for a live one.
    ftp_servers = nullptr;

    auto* icon = new yb_gLabel(this, QString(), QString());
    icon->setPixmap(QPixmap::fromImage(
        yb_gImage::reduced_image(QStringLiteral(":/images/kelno_ico.png"), 30, 30)));
    icon->setAlignment(Qt::AlignCenter);
    ptb_crypt =
        new yb_gMultiLabel(this, QStringLiteral("ptb_crypt"), tr("Kelno installs latest update"));
    ptb_crypt->setMaximumWidth(200);
    set_point_size(ptb_crypt, 11);
    auto* caption = new yb_gLabel(this, QString(), tr("New version :"));
    caption->setPalette(light_palette(caption->palette()));
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pl_version = new yb_gBold(this, QStringLiteral("pl_version"), QString());
    pl_version->setPalette(light_palette(pl_version->palette()));
    pl_version->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    set_point_size(pl_version, 11);
    ppr_progress = new yb_gProgressBar(this, QStringLiteral("ppr_progress"), 1, 100);
    ppr_progress->setMinimumHeight(15);
    ppr_progress->setMaximumHeight(15);
    ppr_progress->setFixedWidth(200);
    ptb_info = new yb_gMultiLabel(this, QStringLiteral("ptb_info"), tr("No information"));
    ptb_info->setWordWrap(true);
    pp_main = new yb_gPanelClose(this, QStringLiteral("pp_main"), false);

    auto* row1 = new QHBoxLayout();
    row1->setSpacing(5);
    row1->addWidget(icon, 0);
    row1->addWidget(ptb_crypt, 10);
    row1->setAlignment(Qt::AlignLeft);
    auto* row2 = new QHBoxLayout();
    row2->addWidget(caption, 0);
    row2->addWidget(pl_version, 0);
    auto* row3 = new QHBoxLayout();
    row3->addStretch(10);
    row3->addWidget(ppr_progress, 0);
    row3->addStretch(10);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(10, 0, 10, 10);
    column->setSpacing(3);
    column->addLayout(row1);
    column->addSpacing(10);
    column->addLayout(row2);
    // A box layout aligns only an item it already holds, so this call has to follow addLayout; the
    // same goes for row3.
    column->setAlignment(row2, Qt::AlignHCenter | Qt::AlignBottom);
    column->addLayout(row3);
    column->setAlignment(row3, Qt::AlignHCenter | Qt::AlignTop);
    column->addSpacing(10);
    column->addWidget(ptb_info, 10);
    column->addStretch(2);
    pp_main->add_layout(column);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(3, 3, 3, 3);
    box->addWidget(pp_main);

    QWidget* window = parent ? parent->window() : nullptr;
    if (window) {
        QPalette pal = window->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setBrush(g, QPalette::Window, QBrush(QColor(QStringLiteral("#539875"))));
        window->setPalette(pal);
        window->setAutoFillBackground(true);
    }
    pp_main->setStyleSheet(
        QStringLiteral("yb_gPanel {background-color: %1; border: 1px solid %2}")
            .arg(yb_gApplication::panelColor.name(), yb_gApplication::highlightDarkColor.name()));
    setStyleSheet(QStringLiteral(
        "yb_gPage {padding: 0px; border: 0px; background-color: palette(highlight);}"));

    // The pointer is stored before the hook is installed, so the first report already finds its
    // page.
    g_progress_page = this;
    upgrade_set_progress_hook(report_progress);
}

GUSelectionPage::~GUSelectionPage() {
    // Reverse order of the constructor: the hook goes first, then the pointer, so a report that
    // still arrives finds null and returns. Steps that were never started are null, which delete
    // accepts.
    upgrade_set_progress_hook(nullptr);
    g_progress_page = nullptr;
    // The step threads end before the page goes, so that no report reaches a page half gone.
    delete pr_check_2_3;
    delete pr_check_2_2;
    delete pr_check_2_1;
}

QString GUSelectionPage::download_error_text(int code) {
    switch (code) {
        case UPGRADE_DL_CONNECT:
            return tr("Ftp connection failed ");
        case UPGRADE_DL_TRANSFER:
            return tr("Update transfer failure");
        case UPGRADE_DL_LOCAL:
            return tr("Local file access failure");
        case UPGRADE_DL_CONTENT:
            return tr("Invalid package content");
        case UPGRADE_DL_SIZE:
            return tr("Invalid package size");
        // A code without a text of its own still gives the user a failure message instead of an
        // empty line.
        default:
            return tr("Failed to download the package");
    }
}

// A step's pointer stays set after its thread has ended, so the pointer alone does not tell;
// isRunning does. The program's main asks this after the event loop to choose between an immediate
// exit and deleting the window.
bool GUSelectionPage::step_running() const {
    for (yb_gThreadRun* t : {pr_check_2_1, pr_check_2_2, pr_check_2_3})
        if (t && t->isRunning()) return true;
    return false;
}

void GUSelectionPage::set_info(const QString& text) {
    ptb_info->set_text(text);
    // Emitted after the label is changed, so a directly connected observer that reads the label
    // finds the new text.
    Q_EMIT infoShown(text);
}

void GUSelectionPage::set_progress(int percent) {
    ppr_progress->setval(percent);
    Q_EMIT progressShown(percent);
}

// With report 5 shown, a late report 4 is dropped and 6 moves the bar. progressSeq starts at 0, so
// a report numbered 0 would never be shown.
void GUSelectionPage::progress_report(int percent, unsigned seq) {
    // Only a newer report than the one shown moves the bar.
    if (seq <= progressSeq) return;
    progressSeq = seq;
    set_progress(percent);
}

// The caller must keep the returned pointer in the step's member: gui_event recognises an ended
// step by comparing pointers, not names.
yb_gThreadRun* GUSelectionPage::start_step(const char* name, int (*function)()) {
    return new yb_gThreadRun(this, QString::fromLatin1(name), 1, function);
}

int GUSelectionPage::first_init_page() {
    // The pipe named after the parent's process id is served by no program of ours, and any
    // program could serve it in our place: it is not opened.
    YB_LOG(5, "No pipe to the parent process");
    return 0;
}

bool GUSelectionPage::gui_event(QObject* from, int code, QObject* arg) {
    (void)arg;
    switch (code) {
        case PAGE_INIT:
            first_init_page();
            break;
        case PAGE_OPENED:
            // The page can be opened more than once; the pointer, kept after the step ends, limits
            // the sequence to one run, even after a failure.
            if (!pr_check_2_1) {
                set_info(tr("Checking package version"));
                pr_check_2_1 = start_step("pr_check_2_1", package_check_2_1);
            }
            break;
        case THREAD_ET: {
            auto* t = qobject_cast<yb_gThreadRun*>(from);
            // A sender that is null or of another type is ignored.
            if (!t) break;
            if (t == pr_check_2_1) {
                Q_EMIT stepEnded(1, t->result);
                if (t->result) {
                    // Major 4, minor 2 and release 7 give "4.2-7". The casts match %u, since
                    // variadic arguments are not converted to the format's type.
                    const QString version = QString::asprintf(
                        "%u.%u-%u", unsigned(package_info.major), unsigned(package_info.minor),
                        unsigned(package_info.release));
                    pl_version->set_text(version);
                    Q_EMIT versionShown(version);
                    set_info(tr("Downloading the update package"));
                    pr_check_2_2 = start_step("pr_check_2_2", package_check_2_2);
                } else {
                    // No next step is started, so the sequence stops with this text on the page.
                    set_info(tr("Failed to check package version"));
                }
            } else if (t == pr_check_2_2) {
                Q_EMIT stepEnded(2, t->result);
                if (t->result) {
                    // INFO comes from the mirror: only its bold, italic and line breaks are
                    // read as markup, everything else is shown as the text it is.
                    ptb_info->setTextFormat(Qt::RichText);
                    // A package without information text gives an empty string here, not a null
                    // pointer.
                    set_info(updater_info_markup(
                        QString::fromUtf8(package_info.info ? package_info.info : "")));
                    // Fills the bar whatever the last report said; progressSeq is left as it was.
                    set_progress(100);
                    pr_check_2_3 = start_step("pr_check_2_3", package_check_2_3);
                } else {
                    set_info(download_error_text(download_error));
                }
            } else if (t == pr_check_2_3) {
                Q_EMIT stepEnded(3, t->result);
                // Back to plain text, so that the closing messages are not read as markup.
                ptb_info->setTextFormat(Qt::PlainText);
                if (!t->result)
                    set_info(tr("Failed to install the update"));
                else
                    set_info(tr("Update installed: Kelno %1 is ready").arg(pl_version->text()));
            }
            break;
        }
        case PANEL_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            break;
        default:
            break;
    }
    // True for every code, those without a case included.
    return true;
}

void GUSelectionPage::showEvent(QShowEvent* event) {
    // Within the work area (never under a panel), where the tray asked when it fits there.
    if (QWidget* window = getParentWindow()) yb_gApplication::fit_window(window);
    QWidget::showEvent(event);
}

// Escaping comes first and only exact tags are then restored, in lower case: "<B>5 < 6</B>" ends
// as "<b>5 &lt; 6</b>". A tag with attributes matches no entry and stays visible text. So does a
// literal "&lt;b&gt;" in the input, because its ampersands have become "&amp;".
QString updater_info_markup(const QString& info) {
    QString out = info.toHtmlEscaped();
    static const char* const kKept[] = {"b", "/b", "i", "/i", "br", "br/", "br /"};
    for (const char* tag : kKept) {
        const QString escaped = QStringLiteral("&lt;%1&gt;").arg(QString::fromLatin1(tag));
        out.replace(escaped, QStringLiteral("<%1>").arg(QString::fromLatin1(tag)),
                    Qt::CaseInsensitive);
    }
    // Rich text shows a newline as a mere space, so without this the lines would run together.
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}

/*
 * Shows a fixed notice and offers only the way out. The constructor sets up just the panel; the
 * text is built at the first PAGE_BEFORE_OPENED and kept for later openings, and both close events
 * end the application.
 */
#include "InstWrong.h"

#include <QLabel>
#include <QVBoxLayout>

#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gPanel.h"
#include "yb_gTextBrowser.h"
#include "yb_log.h"

InstWrong::InstWrong(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("InstWrong::InstWrong", 8, "Entering");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pp_main = new yb_gPanel(this, QStringLiteral("pp_main"), true);
    layout->addWidget(pp_main);
    setButtons();
    YB_LOG_AS("InstWrong::InstWrong", 8, "Normal end");
}

InstWrong::~InstWrong() = default;

int InstWrong::create_default_content() {
    static const char* const kName = "InstWrong::create_default_content";
    // Each opening comes through here, so without this test a second browser and label would be
    // added to the panel.
    if (ptb_crypt) return 1;
    if (!pp_main) {
        YB_BADEND_AS(kName, 3);
        return 0;
    }
    ptb_crypt = new yb_gTextBrowser(pp_main, QStringLiteral("ptb_crypt"), 5, true);
    // The host part passes through tr, so a translation can change it, while the path is fixed;
    // the joined address then fills %1 in the link.
    const QString account = tr("https://kelno.example") + QStringLiteral("/en/Kelno/account");
    ptb_crypt->set_html(tr("This machine is not your machine. You better configure Kelno on your own "
                           "machine or use your <a href=\"%1\"> online kelno account.</a>")
                            .arg(account));
    pp_main->add_widget(ptb_crypt, 0, nullptr);
    pp_main->add_widget(new QLabel, 10, nullptr);
    return 1;
}

int InstWrong::display_default_content() {
    if (!create_default_content()) {
        YB_BADEND_AS("InstWrong::display_default_content", 3);
        return 0;
    }
    // Past the test above ptb_crypt is set, so it needs no check of its own.
    ptb_crypt->setFocus(Qt::OtherFocusReason);
    return 1;
}

// Returns true for every code, including those it does not handle.
bool InstWrong::gui_event(QObject* from, int code, QObject* arg) {
    YB_LOG_AS("InstWrong::gui_event", 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_BEFORE_OPENED:
            display_default_content();
            break;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            break;
        case BROWSER_LC:
            // Only links of other schemes than the web's come here: read, nothing done.
            if (from == ptb_crypt)
                if (auto* link = qobject_cast<yb_gGenericObject*>(arg))
                    YB_LOG_AS("InstWrong::gui_event", 5, "Link %s", link->string.toUtf8().constData());
            break;
        default:
            break;
    }
    return true;
}

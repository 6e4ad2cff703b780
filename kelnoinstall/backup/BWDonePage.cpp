/*
 * Shows a fixed closing text and ends the program when the user leaves it. The constructor builds
 * everything, and gui_event reacts to the Close button and to the closing of the window in the
 * same way.
 */
#include "BWDonePage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "yb_gEvent.h"
#include "yb_gPanel.h"
#include "yb_gTextBrowser.h"
#include "yb_log.h"

BWDonePage::BWDonePage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("BWDonePage::BWDonePage", 8, "Entering");
    auto* layout = new QVBoxLayout;
    pp_main = new yb_gPanel(this, QStringLiteral("pp_main"), true);
    layout->addWidget(pp_main, 0);
    ptb_crypt = new yb_gTextBrowser(pp_main, QStringLiteral("ptb_crypt"), 5, true);
    pp_main->add_widget(ptb_crypt, 0, nullptr);
    // The empty label has the larger stretch and takes the spare height, so the text stays at the
    // top.
    pp_main->add_widget(new QLabel, 10, nullptr);
    const QString site = tr("https://kelno.example");
    // Both links are built from site: %1 gets the address with a slash added, %2 the address
    // followed by the policy path.
    ptb_crypt->set_html(
        tr("Your backup is now configured and it will be launched periodically to save changes "
           "applied to selected folders or files. If you want more information <a href=\"%1\">"
           "here</a>.<br>You can configure your <a href=\"%2\">backup policy</a></p>")
            .arg(site + QLatin1Char('/'), site + QStringLiteral("/en/Kelno/account/host")));
    setLayout(layout);
    setButtons();
    YB_LOG_AS("BWDonePage::BWDonePage", 8, "Normal end");
}

BWDonePage::~BWDonePage() = default;

bool BWDonePage::gui_event(QObject*, int code, QObject*) {
    YB_LOG_AS("BWDonePage::gui_event", 8, "Entering (%d)", code);
    if (code == PAGE_BT_CLOSE || code == WINDOW_CLOSE) close_application();
    // BROWSER_LC (links of other schemes than the web's) and every other code: nothing.
    return true;
}

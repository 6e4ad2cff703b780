/*
 * Shows the closing text of the installation and offers to go on with the backup configuration.
 * The constructor lays out the text above a row of buttons. Events then arrive in gui_event, which
 * closes the application, starting kelnowizard first when Configure was pressed.
 */
#include "InstDone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>

#include "dv_common.h"
#include "yb_gEvent.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gTextBrowser.h"
#include "yb_log.h"

InstDone::InstDone(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("InstDone::InstDone", 8, "Entering");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pp_main = new yb_gPanel(this, QStringLiteral("pp_main"), true);
    layout->addWidget(pp_main);
    ptb_crypt = new yb_gTextBrowser(pp_main, QStringLiteral("ptb_crypt"), 5, true);
    pp_main->add_widget(ptb_crypt, 0, nullptr);
    pp_main->add_widget(new QLabel, 10, nullptr);
    ptb_crypt->set_html(
        tr("Your machine is now declared and available to store your group members data. To be "
           "able to secure your own data, you need to specify files location on your system. We "
           "reommend you to proceed with backup configuration rigth now by clicking on "
           "'Configure' button bellow. </p>"));

    auto* spacer = new QVBoxLayout;
    spacer->addStretch(2);
    layout->addLayout(spacer);

    configure = new yb_gPushButton(this, QStringLiteral("configure"), tr("Configure"));
    auto* row = new QHBoxLayout;
    row->addStretch(10);
    // closeButton can be null, in which case Configure stands alone in the row.
    if (closeButton) row->addWidget(closeButton);
    row->addWidget(configure);
    layout->addLayout(row);
    YB_LOG_AS("InstDone::InstDone", 8, "Normal end");
}

InstDone::~InstDone() = default;

bool InstDone::start_wizard() {
    static const char* const kName = "InstDone::start_wizard";
    const char* app = dorv_app_dir();
    const char* bin = dorv_bin_dir();
    // Both parts are needed, the second being relative to the first: "/opt/app" and "bin" give
    // "/opt/app/bin/kelnowizard".
    if (!app || !bin) {
        YB_LOG_AS(kName, 3, "No application folder to start kelnowizard from");
        return false;
    }
    const QString folder = QString::fromLocal8Bit(app);
    const QString program =
        folder + QLatin1Char('/') + QString::fromLocal8Bit(bin) + QStringLiteral("/kelnowizard");
    YB_LOG_AS(kName, 5, "Starting %s ", program.toLocal8Bit().constData());
    // Detached, because this program closes right afterwards and the wizard has to outlive it.
    // Success means that the process was started, not that it went on to work.
    if (!QProcess::startDetached(program, {}, folder)) {
        YB_LOG_AS(kName, 3, "Failed to start %s", program.toLocal8Bit().constData());
        return false;
    }
    return true;
}

bool InstDone::gui_event(QObject* from, int code, QObject*) {
    YB_LOG_AS("InstDone::gui_event", 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_BEFORE_OPENED:
            // Gives Configure the keyboard focus as the page is about to show.
            configure->setFocus(Qt::OtherFocusReason);
            break;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            break;
        case PUSHBUTTON_CK:
            // Clicks of other push buttons end here without closing anything.
            if (from != configure) break;
            // The program ends whether the wizard started or not.
            start_wizard();
            close_application();
            break;
        default:
            // BROWSER_LC: links of other schemes than the web's are read and left alone.
            break;
    }
    return true;
}

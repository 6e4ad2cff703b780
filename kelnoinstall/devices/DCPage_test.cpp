// The connection test of the two options panels of the "My devices" page: one worker per
// panel tries the FTP login with the panel's fields; its end shows a picture in the panel's
// busy indicator.
#include <QImage>

#include <memory>

#include "DCPage.h"
#include "yb_gDCThread.h"
#include "yb_gImage.h"
#include "yb_gLineEdit.h"
#include "yb_gLoading.h"
#include "yb_gPushButton.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// What the test of one panel works with.
struct TestPanel {
    yb_gDCThread** thread;
    yb_gPushButton* button;
    yb_gLoading* indicator;
    yb_gLineEdit* fields[4];  // login, password, address, port
};

}  // namespace

bool DCPage::test_device_start(QObject* button) {
    static const char* const kName = "DCPage::test_device_start";
    if (!button) return false;
    const TestPanel panels[] = {
        {&newoptions_thread, ppb_no_test, running, {ple_no_login, ple_no_passwd, ple_no_ip, ple_no_port}},
        {&modifyoptions_thread, ppb_mo_test, plo_mo_running,
         {ple_mo_login, ple_mo_passwd, ple_mo_ip, ple_mo_port}}};
    const TestPanel* panel = nullptr;
    for (const TestPanel& p : panels)
        if (p.button && button == p.button) panel = &p;
    if (!panel) {
        YB_LOG_AS(kName, 3, "Not a test button");
        return false;
    }
    yb_list_ptr info(yb_list_newlist());
    if (!info) {
        YB_LOG_AS(kName, 1, "Memory error");
        return false;
    }
    // Only the fields that hold something: an empty one is not sent to the test.
    const struct {
        const char* prop;
        yb_gLineEdit* field;
    } props[] = {{"HOSTIP", panel->fields[2]},
                 {"USER", panel->fields[0]},
                 {"PASSWORD", panel->fields[1]},
                 {"PORT", panel->fields[3]}};
    for (const auto& p : props) {
        const QByteArray text = p.field ? p.field->text().toUtf8() : QByteArray();
        if (!text.isEmpty()) yb_list_addlprop(info.get(), p.prop, text.constData());
    }
    auto* thread = new yb_gDCThread(this, QString());
    *panel->thread = thread;
    thread->set_device_info(info.get());
    thread->start(QThread::InheritPriority);
    panel->indicator->set_loading();
    panel->indicator->show();
    panel->indicator->set_default_image(QImage());
    panel->button->setText(tr("stop test"));
    return true;
}

bool DCPage::test_device_stop(yb_gDCThread* thread) {
    if (!thread) return false;
    const struct {
        yb_gDCThread** thread;
        yb_gPushButton* button;
        yb_gLoading* indicator;
    } panels[] = {{&newoptions_thread, ppb_no_test, running},
                  {&modifyoptions_thread, ppb_mo_test, plo_mo_running}};
    for (const auto& p : panels) {
        if (*p.thread != thread) continue;
        // A test still connecting gives up at once; the worker then ends by itself.
        if (thread->isRunning()) thread->myterminate();
        delete thread;
        *p.thread = nullptr;
        if (p.indicator) p.indicator->unset_loading();
        if (p.button) p.button->setText(tr("Test connection"));
        return true;
    }
    YB_LOG_AS("DCPage::test_device_stop", 3, "Not a test of this page");
    return false;
}

bool DCPage::test_device_end(QObject* from) {
    if (!from) return false;
    yb_gLoading* indicator = nullptr;
    yb_gDCThread* thread = nullptr;
    if (from == newoptions_thread) {
        thread = newoptions_thread;
        indicator = running;
    } else if (from == modifyoptions_thread) {
        thread = modifyoptions_thread;
        indicator = plo_mo_running;
    }
    // A stopped test's end may still be queued when a new test object takes its place: only
    // an ended test is read.
    if (!thread || !thread->finished.load()) return false;
    const bool ok = thread->result == 1;
    // The outcome in words stays in the status bar and on the picture: what failed, where.
    QString text = thread->outcome_text;
    if (text.isEmpty()) text = ok ? tr("Test connection succeed ") : tr("Test connection failed");
    if (ok)
        message(text);
    else
        message_error(text);
    const QString picture =
        ok ? QStringLiteral(":images/Ok.png") : QStringLiteral(":images/kelno_stop2.png");
    if (indicator) {
        indicator->set_default_image(yb_gImage::reduced_image(picture, 15, 15));
        indicator->setToolTip(text);
    }
    return test_device_stop(thread);
}

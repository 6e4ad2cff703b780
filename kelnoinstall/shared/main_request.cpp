/*
 * Sends transactions to the main daemon and judges the rows that come back. main_reply_list builds
 * on list_reply_check, which tightens page_reply_check, so a list is handed out after the row's
 * shape has passed. The two layout helpers build the frame and the intro text of a page.
 */
#include "main_request.h"

#include <QVBoxLayout>

#include "ReplyRow.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gDorv.h"
#include "yb_gPage.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_log.h"

yb_gTra* main_request_post(yb_gPage* page, const char* trans, int argc, void** values, int* types) {
    auto* request = new yb_gTra(page, yb_gDorv::get_daemon_hostid(),
                                yb_gDorv::get_daemon_hostname(), int(yb_gDorv::get_daemon_port()),
                                yb_gDorv::get_login(), yb_gDorv::get_password(), "serv_transcore",
                                trans, 1, argc, values, types, 1, 25);
    page->post(2, page, page, 0, request);
    return request;
}

int list_reply_check(QObject* arg, const char* trans, const char* where, QString* refusal) {
    const int result = page_reply_check(arg, trans, where, YB_LIST, refusal);
    const yb_gVector* row = page_reply_row(arg);
    // page_reply_check lets a list stand in second place whatever the code, so a row such as (5,
    // list, text) reaches this point as a refusal. A null row cannot be dereferenced here, since
    // its result is PAGE_REPLY_NULL.
    if (result == PAGE_REPLY_REFUSED && row->argc == 3 && is_list(row, 1)) {
        YB_LOG_AS(where, 3, "Bad type of argument returned by %s transac", trans);
        return PAGE_REPLY_BAD;
    }
    return result;
}

yb_list* main_reply_list(yb_gPage* page, QObject* arg, const char* trans, const char* where) {
    QString refusal;
    switch (list_reply_check(arg, trans, where, &refusal)) {
        case PAGE_REPLY_OK:
            // The check has proved that this value is a non-null YB_LIST. It is the row's own
            // pointer and not a copy, so its use is tied to the life of the row.
            return static_cast<yb_list*>(page_reply_row(arg)->values[1]);
        case PAGE_REPLY_REFUSED:
            page->message(refusal);
            return nullptr;
        default:
            return nullptr;
    }
}

yb_gPanel* page_panel(yb_gPage* page, int stretch) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new yb_gPanel(page, QStringLiteral("pp_main"), true);
    layout->addWidget(panel, stretch);
    return panel;
}

yb_gMultiLabel* page_intro(yb_gPage* page, const QString& text) {
    auto* intro = new yb_gMultiLabel(page, QStringLiteral("ptb_intro"), QString());
    page->route_links(intro);
    intro->set_text(text);
    return intro;
}

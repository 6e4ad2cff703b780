/*
 * Builds a hidden confirmation panel and returns its parts for the page to fill and show. The
 * sentence takes one of two forms, chosen by whether name_object is empty.
 */
#include "remove_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "yb_gBold.h"
#include "yb_gItalic.h"
#include "yb_gPanel.h"
#include "yb_gToolButton.h"

RemovePanel make_remove_panel(QWidget* page, const QString& save_text, const QString& cancel_text,
                              const QString& cancel_icon, const QString& before,
                              const QString& name_object, const QString& after,
                              bool named_by_page) {
    RemovePanel p;
    p.panel = new yb_gPanel(page, QStringLiteral("pp_remove"), true);
    p.panel->hide();
    // Sets the parent of the buttons and of the first text; the bold name and the closing text
    // have the panel as parent in both cases.
    QWidget* owner = named_by_page ? page : p.panel;
    p.save = new yb_gToolButton(owner, QStringLiteral("ptb_r_save"), QString(), save_text);
    p.cancel = new yb_gToolButton(owner, QStringLiteral("ptb_r_cancel"), cancel_icon, cancel_text);
    // Qt shows a parent's children along with it unless they were hidden explicitly, so without
    // these calls the buttons could appear before the page has placed them.
    p.save->hide();
    p.cancel->hide();
    auto* column = new QVBoxLayout;
    column->setContentsMargins(10, 10, 10, 10);
    auto* intro = new yb_gItalic(owner, QStringLiteral("intro"), before);
    // In this form the after text is not used and p.name stays null, so a page must not set a
    // name.
    if (name_object.isEmpty()) {
        intro->setWordWrap(true);
        column->addWidget(intro);
    } else {
        p.name = new yb_gBold(p.panel, name_object, QString());
        p.name->setTextFormat(Qt::PlainText);
        auto* sentence = new QHBoxLayout;
        sentence->addWidget(intro, 0);
        sentence->addWidget(p.name, 0);
        sentence->addWidget(new yb_gItalic(p.panel, QStringLiteral("intro"), after), 0);
        // The stretch takes the spare width and keeps the three labels together at the left.
        sentence->addStretch(10);
        column->addLayout(sentence, 0);
    }
    column->addStretch(10);
    p.panel->add_layout(column);
    return p;
}

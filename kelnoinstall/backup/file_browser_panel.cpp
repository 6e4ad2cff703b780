/*
 * Builds a file browser with its two-action context menu for a page, and picks out the row when
 * that browser reports a tick. The page keeps the returned pointers and passes its events to
 * ticked_row, which filters by event code and by sender.
 */
#include "file_browser_panel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>

#include "ListingFilter.h"
#include "yb_gAction.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gGBfs.h"
#include "yb_gPage.h"
#include "yb_gTreeModel.h"

FileBrowserPanel make_file_browser_panel(yb_gPage* page, const QString& select_text,
                                         const QString& empty_message) {
    // metaObject() is virtual: called while a base class constructor still runs, it would name the
    // base, and the texts would be looked up in that context.
    const char* context = page->metaObject()->className();
    auto tr = [context](const char* text) { return QCoreApplication::translate(context, text); };
    FileBrowserPanel p;
    p.browser = new yb_gGBfs(page, QStringLiteral("pgb_browser"),
                             {QStringLiteral("CPNT_DISP"), QStringLiteral("SIZE_STR"),
                              QStringLiteral("TYPE_STR")},
                             {tr("Name"), tr("Size"), tr("Type")}, my_get_dir_content, true);
    auto* menu = new QMenu(page);
    p.select = new yb_gAction(page, QStringLiteral("pac_select"), select_text, QIcon());
    p.deselect = new yb_gAction(page, QStringLiteral("pac_deselect"), tr("Advanced option"), QIcon());
    p.deselect->setStatusTip(tr("Configure scanning options"));
    // QMenu does not take ownership of an added action; the page was given as parent to the menu
    // and to both actions.
    menu->addAction(p.select);
    menu->addAction(p.deselect);
    p.browser->set_menu(menu);
    // The size and the type are shown whole ("Dossier de fichiers" in French); the name takes
    // the rest of the width.
    p.browser->set_resize_mode(
        {QHeaderView::Stretch, QHeaderView::ResizeToContents, QHeaderView::ResizeToContents});
    p.browser->set_default_message(empty_message);
    // One entry per column, in column order. The size column shows SIZE_STR but sorts on the
    // number in CPNT_SIZE, since as text "10" would come before "9".
    p.browser->set_sort_tags(
        {QStringLiteral("CPNT_DISP"), QStringLiteral("CPNT_SIZE"), QStringLiteral("TYPE_STR")},
        {yb_gSort::type_first, yb_gSort::number, yb_gSort::text});
    p.browser->checkable = 1;
    return p;
}

yb_elem* ticked_row(const QObject* browser, const QObject* from, int code, QObject* arg) {
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    if (code != VIEW_IS || from != browser || !value) return nullptr;
    return value->elem;
}

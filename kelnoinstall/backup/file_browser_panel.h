// The checkable file-system browser "pgb_browser" that the scan and browser windows show: the
// name, size and type columns over the files that pass the listing filter, sorted by name,
// size or type, with a context menu of two actions, "pac_select" (hand the selection over) and
// "pac_deselect" (open the options). Texts are looked up in the page's translation context.
#pragma once
#include <QString>

class QObject;
class yb_gAction;
class yb_gGBfs;
class yb_gPage;
struct yb_elem;

struct FileBrowserPanel {
    yb_gGBfs* browser = nullptr;
    yb_gAction* select = nullptr;
    yb_gAction* deselect = nullptr;
};

// Makes the browser as a child of page with the text of "pac_select" and the message shown
// over an empty folder; the page shows its view once it is set up.
FileBrowserPanel make_file_browser_panel(yb_gPage* page, const QString& select_text,
                                         const QString& empty_message);

// The row that a file browser's VIEW_IS event ticked (from the browser, with a row), null for
// any other event: the file-browser pages hand it over as it is ticked.
yb_elem* ticked_row(const QObject* browser, const QObject* from, int code, QObject* arg);

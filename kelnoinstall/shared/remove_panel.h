// The confirmation panel of the pages that remove or abort one thing (an album, a device, a
// restore job): a hidden panel "pp_remove" with its two hidden buttons "ptb_r_save" (confirms)
// and "ptb_r_cancel", which the page puts in its button bar when it shows the panel, and one
// sentence in italics ("intro"). The texts come from the page, translated in its context.
#pragma once
#include <QString>

class QWidget;
class yb_gBold;
class yb_gPanel;
class yb_gToolButton;

struct RemovePanel {
    yb_gPanel* panel = nullptr;
    yb_gToolButton* save = nullptr;
    yb_gToolButton* cancel = nullptr;
    // The bold name between the two parts of the sentence; null without a name object.
    yb_gBold* name = nullptr;
};

// Makes the panel as a child of page. Without name_object the sentence is before alone, word
// wrapped; with it the sentence is before, an empty bold label of that object name (plain
// text: a server's name is shown as it is, never as markup) and after, on one line. The buttons
// and the sentence take their full names from the panel, or from the page when
// named_by_page (the restore page's are the page's own: "<page>_ptb_r_save").
RemovePanel make_remove_panel(QWidget* page, const QString& save_text, const QString& cancel_text,
                              const QString& cancel_icon, const QString& before,
                              const QString& name_object = QString(),
                              const QString& after = QString(), bool named_by_page = false);

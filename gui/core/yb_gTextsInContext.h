// Texts that code looks up at run time under a context that lupdate cannot follow (a table of
// English texts translated in the calling page's context, a button text passed by pointer).
// Listed here, never compiled into the programs, so that the translations target keeps their
// entries of resources/translations/gui_fr.ts finished instead of marking them vanished.
// A new text of this kind is added here with its context.
#pragma once
#include <QtGlobal>

inline constexpr const char* yb_gTextsInContext[][2] = {
    {"yb_gPage", QT_TRANSLATE_NOOP("yb_gPage", "Apply")},
    {"yb_gPage", QT_TRANSLATE_NOOP("yb_gPage", "<  Back")},
    {"yb_gPage", QT_TRANSLATE_NOOP("yb_gPage", "Next  >")},
    {"yb_gPage", QT_TRANSLATE_NOOP("yb_gPage", "Ok")},
    {"yb_gPage", QT_TRANSLATE_NOOP("yb_gPage", "Cancel")},
    {"yb_gPage", QT_TRANSLATE_NOOP("yb_gPage", "Close")},
    {"yb_gViewIcon", QT_TRANSLATE_NOOP("yb_gViewIcon", "Loading...")},
    {"yb_gViewIcon", QT_TRANSLATE_NOOP("yb_gViewIcon", "Empty View ...")},
    {"yb_gViewIcon", QT_TRANSLATE_NOOP("yb_gViewIcon", "Display file name")},
    {"yb_gViewIcon", QT_TRANSLATE_NOOP("yb_gViewIcon", "Loading")},
    {"yb_gViewList", QT_TRANSLATE_NOOP("yb_gViewList", "Loading...")},
    {"yb_gViewList", QT_TRANSLATE_NOOP("yb_gViewList", "Empty view ...")},
    {"yb_gViewList", QT_TRANSLATE_NOOP("yb_gViewList", "Loading")},
    {"yb_gViewTree", QT_TRANSLATE_NOOP("yb_gViewTree", "Loading...")},
    {"yb_gViewTree", QT_TRANSLATE_NOOP("yb_gViewTree", "Empty view ...")},
    {"yb_gViewTree", QT_TRANSLATE_NOOP("yb_gViewTree", "Loading")},
};

// The recording requester of the selection windows under gui_probe page: a wizard window whose
// page, at the path given (WINDOW_MAIN_PAGE, default backup_backupmain_browse), prints every
// USER event it gets and frees the list it owns: RESULT\t<kind>\t<list-level NAME=VALUE;...>,
// then ELEM\t<CPNT_DIR>\t<CPNT_NAME>\t<CPNT_TYPE> per element.
#pragma once
#include <QWidget>

#include <memory>
#include <string>

#include "yb_handles.h"
#include "yb_list.h"

class yb_gPage;

// The requester's window, hidden; null for a path that is not WINDOW_MAIN_PAGE. With
// all_props every ELEM line is followed by PROPS\t<NAME=VALUE;...> of all the element's
// properties in their order.
QWidget* probe_requester_build(const std::string& path, bool all_props = false);
// Its recording page.
yb_gPage* probe_requester_page(QWidget* window);

using ProbeList = yb_list_ptr;

// The criteria record of MAX:MIN:FILTER:CAT, one element; an empty field leaves its property
// out.
ProbeList probe_criteria_record(const std::string& text);

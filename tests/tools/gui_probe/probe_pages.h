// gui_probe layout MASK, and the page that receives the rows of gui_probe request --via-page.
#pragma once
#include <QObject>

#include <functional>
#include <memory>

class QWidget;
class yb_gPage;

// ROW, TAB and CREATED lines of a page built with the button mask.
int probe_layout(int argc, char** argv);

// A wizard window "probe" (main page "main") whose page "req" hands every transaction reply
// to on_reply(row); the window is returned, the page through page.
std::unique_ptr<QWidget> probe_reply_window(std::function<void(QObject* row)> on_reply,
                                            yb_gPage** page);

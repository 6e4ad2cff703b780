// One instruction for a window's status bar, which a page hands to its window inside a GUI
// event with code MSG; the window applies it (yb_gStatusBar::treat_message) and deletes it.
//   type 1 show text (text, timeout in seconds, colour: 2 blue, 3 red, else black)
//   type 2 show progress (minimum, maximum, value); minimum == maximum hides the bar
//   type 3 start (running) or stop the busy animation, with an optional text (and a timeout
//          when stopping)
//   type 4 clear the text zone; type 5 clear the whole bar (default constructor, then type)
// Fields that a constructor does not set are not read for its type.
#pragma once
#include <QObject>
#include <QString>

class yb_gStatusMsg : public QObject {
    Q_OBJECT
public:
    // Type 0, colour 1, no text.
    yb_gStatusMsg();
    // Type 2, colour 1.
    yb_gStatusMsg(int minimum, int maximum, int value);
    // Type 3, colour 1.
    yb_gStatusMsg(bool running, const QString& text, int timeout);
    // Type 1.
    yb_gStatusMsg(const QString& text, int timeout, int colour);

    int type = 0;
    int colour = 1;
    QString text;
    int timeout = 0;
    int minimum = 0;
    int maximum = 0;
    int value = 0;
    bool running = false;
};

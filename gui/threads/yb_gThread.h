// The base of the GUI's worker threads: a composed object name, a 10 MiB stack, a
// keep-running flag and a destructor that waits for the thread to end. Only run executes in
// the new thread; the object itself lives in the thread that created it.
#pragma once
#include <QObject>
#include <QString>
#include <QThread>

class yb_gThread : public QThread {
    Q_OBJECT
public:
    // Named after the parent: its object name, "_" and name; name alone without a parent.
    // Does not start the thread: each subclass starts it at the end of its constructor.
    yb_gThread(QObject* parent, const QString& name);
    // Waits without a time limit for run to return; a looping subclass stops its loop first.
    ~yb_gThread() override;

    // The object name of a GUI object called name built with this parent.
    static QString compose_name(QObject* parent, const QString& name);

    // True from construction; a looping worker runs while it is set.
    bool keep_running = true;

    // Per-thread state of the libraries beneath: the log and the error stack always, the
    // preferences and the connection and TLS state where asked.
    enum { STATE_PREFS = 0x01, STATE_NETWORK = 0x02 };
    static void open_thread_state(int which);
    static void close_thread_state(int which);

protected:
    void run() override;
};

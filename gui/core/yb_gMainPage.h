// The page container of one top-level window: a stack of pages of which one is shown, and the
// window's request dispatcher. setPage is the single place where the current page changes; it
// announces each change with life-cycle events posted (never sent) to the pages concerned:
// PAGE_INIT once in a page's life, then PAGE_BEFORE_OPENED, PAGE_CLOSED to the page left and
// PAGE_OPENED. It also forwards the pages' requests for the window (pseudonym, masking,
// visibility, name lookup).
//
// While the window is masked, the main page draws and takes the mouse only inside the
// rectangle of the widget it keeps usable; the window paints the rest dimmed.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

class yb_gDispatcher;
class yb_gPage;
class yb_gStackedWidget;

class yb_gMainPage : public QWidget {
    Q_OBJECT
public:
    yb_gMainPage(QWidget* parent, const QString& name);
    ~yb_gMainPage() override;

    // The dispatcher's post: type 2 queues a transaction request (data) whose rows go to
    // from; type 1 posts a GUI event to to. 1.
    int post(int type, QObject* from, QObject* to, int code, QObject* data);
    // Posts WINDOW_CLOSE to the page shown; false when there is none.
    bool close_page_notify();
    // The main page itself or its nearest ancestor that is a yb_gWizardWindow or a
    // yb_gMainWindow; null when none.
    QWidget* getParentWindow();
    QString window_pseudo();
    bool set_window_pseudo(const QString& pseudo);
    // Dims the window, keep staying usable; false for a null keep or outside a wizard window.
    bool set_window_mask(QWidget* keep);
    bool unset_window_mask();
    bool is_window_visible();
    bool show_window();
    bool hide_window();
    // The main page's descendants first, then the window's and the registered windows'.
    QObject* nameToObject(const QString& name);

    bool started = false;
    QPointer<QWidget> maskWidget;
    QPointer<yb_gPage> currentPage;
    yb_gDispatcher* dispatcher = nullptr;
    yb_gStackedWidget* pages = nullptr;

Q_SIGNALS:
    void updatePage(yb_gPage* page);
    void updatePage(yb_gPage* page, QObject* arg, int show);
    void updatePage(int index);
    void updatePage(int index, QObject* arg);

public Q_SLOTS:
    void setPage(yb_gPage* page, QObject* arg, int show = 1);
    void setPage(yb_gPage* page);
    void setPage(int index);
    void setPage(int index, QObject* arg);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void apply_mask();
    class yb_gWizardWindow* wizard_window();
};

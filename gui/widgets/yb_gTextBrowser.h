// A short HTML text inside a page, as high as a given number of text lines; without a vertical
// scroll bar its height for a width holds the whole text (never cut). It never follows a
// link itself: web links (http, https) go to the desktop's browser, every other link reaches the
// parent as BROWSER_LC (30) with the link's text (kind 5, by_user 0). Taking the focus moves it
// on at once, to the next link of the text or to the next widget.
#pragma once
#include <QFocusEvent>
#include <QSize>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

class yb_gTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    yb_gTextBrowser(QWidget* parent, const QString& name, int lines, bool no_vertical_bar);
    ~yb_gTextBrowser() override;

    void enable(bool on);
    void set_html(const QString& html);
    QWidget* getParentPage();

    // line count x (line height + leading) + frame and margins high.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected Q_SLOTS:
    void linkClicked(const QUrl& link);
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int text_height() const;

    int lines_;
    bool no_vertical_bar_;
};

// The status bar and its messages: the members and their order, texts with colour, tool tip
// and timeout, progress shown, kept and hidden, the busy animation with the wait cursor, the
// clears, unknown types, the pseudonym, the account page opened by a press on the user icon,
// and texts shown as plain text.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <QMainWindow>

#include <memory>
#include <vector>

#include "guitest.h"
#include "widgettest.h"
#include "yb_gLabel.h"
#include "yb_gLoading.h"
#include "yb_gProgressBar.h"
#include "yb_gStatusBar.h"
#include "yb_gStatusMsg.h"

namespace {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public Q_SLOTS:
    void record(const QUrl& url) { urls.push_back(url); }
};

class StatusBar : public testing::Test {
protected:
    StatusBar() {
        host.resize(600, 80);
        bar = new yb_gStatusBar(&host, QStringLiteral("bar"));
        bar->setGeometry(0, 40, 600, 30);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        zone = find<yb_gLabel>("p_bar_dispzone");
        progress = find<yb_gLabel>("p_bar_progress");
        progress_bar = find<yb_gProgressBar>("p_bar_progress_ppb_progress");
        running = find<yb_gLoading>("p_bar_running");
        icon = find<yb_gLabel>("p_bar_smiley");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "record");
    }
    ~StatusBar() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    template <typename T>
    T* find(const char* name) {
        T* w = host.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(nullptr, w) << name;
        return w;
    }
    bool treat(std::unique_ptr<yb_gStatusMsg> msg) { return bar->treat_message(msg.get()); }
    static std::unique_ptr<yb_gStatusMsg> of_type(int type) {
        auto msg = std::make_unique<yb_gStatusMsg>();
        msg->type = type;
        return msg;
    }
    QColor colour() const { return zone->palette().color(QPalette::WindowText); }

    wt::Host host;
    yb_gStatusBar* bar;
    yb_gLabel* zone;
    yb_gLabel* progress;
    yb_gProgressBar* progress_bar;
    yb_gLoading* running;
    yb_gLabel* icon;
    UrlRecorder urls;
};

TEST_F(StatusBar, MembersInOrder) {
    EXPECT_EQ("p_bar", bar->objectName().toStdString());
    EXPECT_EQ(Qt::ClickFocus, bar->focusPolicy());
    auto* pseudo = find<yb_gLabel>("p_bar_");
    ASSERT_TRUE(pseudo && zone && icon && running && progress);
    EXPECT_EQ(70, pseudo->width());
    EXPECT_EQ("Unknown-pseudo", bar->get_pseudo().toStdString());
    EXPECT_EQ(100, progress->minimumWidth());
    EXPECT_EQ(100, progress->maximumWidth());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(running->isVisible());
    EXPECT_EQ(QSize(15, 15), icon->pixmap().size());
    EXPECT_EQ(QSize(15, 15), running->sizeHint());
    EXPECT_EQ(QSizePolicy::Ignored, zone->sizePolicy().horizontalPolicy());
    // Left to right: pseudonym, text zone, icon (progress and animation hidden).
    EXPECT_LT(pseudo->x(), zone->x());
    EXPECT_LT(zone->x(), icon->x());
    EXPECT_GT(zone->width(), 300);
    EXPECT_NE(-1, bar->styleSheet().indexOf("QStatusBar::item { border-right: 1px solid grey; }"));
    EXPECT_TRUE(bar->display_progress(0, 10, 5));
    EXPECT_TRUE(bar->display_running_start(QString()));
    QCoreApplication::processEvents();
    EXPECT_LT(zone->x(), progress->x());
    EXPECT_LT(progress->x(), running->x());
    EXPECT_LT(running->x(), icon->x());
    EXPECT_EQ(nullptr, bar->getParentPage());
    EXPECT_FALSE(bar->treat_message(nullptr));
    EXPECT_TRUE(host.seen.empty());
}

TEST_F(StatusBar, TextColourTooltipAndTimeout) {
    ASSERT_TRUE(treat(std::make_unique<yb_gStatusMsg>(QStringLiteral("disk full"), 1, 3)));
    EXPECT_EQ("disk full", zone->text().toStdString());
    EXPECT_EQ("disk full", zone->toolTip().toStdString());
    EXPECT_EQ(QColor(Qt::red), colour());
    EXPECT_TRUE(gt::wait_until([&] { return zone->text().isEmpty(); }, 5000));
    EXPECT_EQ("disk full", zone->toolTip().toStdString());
    EXPECT_EQ(QColor(Qt::red), colour());

    // A second text before the first one's timeout stops the timer; timeout 0 keeps it.
    treat(std::make_unique<yb_gStatusMsg>(QStringLiteral("first"), 1, 2));
    EXPECT_EQ(QColor(Qt::blue), colour());
    treat(std::make_unique<yb_gStatusMsg>(QStringLiteral("second"), 0, 7));
    EXPECT_EQ(QColor(Qt::black), colour());
    QTest::qWait(1300);
    EXPECT_EQ("second", zone->text().toStdString());
}

TEST_F(StatusBar, TextsArePlain) {
    const QString html = QStringLiteral("<b>x</b> & <img src=\"file:///etc/passwd\">");
    treat(std::make_unique<yb_gStatusMsg>(html, 0, 1));
    EXPECT_EQ(Qt::PlainText, zone->textFormat());
    EXPECT_EQ(html, zone->text());
    // The tool tip is rich text whose only content is the escaped text.
    EXPECT_TRUE(zone->toolTip().startsWith("<qt>"));
    EXPECT_NE(-1, zone->toolTip().indexOf("&lt;b&gt;x&lt;/b&gt; &amp; &lt;img"));
    EXPECT_TRUE(bar->display_pseudo(html));
    EXPECT_EQ(html, bar->get_pseudo());
    EXPECT_EQ(Qt::PlainText, find<yb_gLabel>("p_bar_")->textFormat());
}

TEST_F(StatusBar, Progress) {
    treat(std::make_unique<yb_gStatusMsg>(0, 100, 40));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(40, progress_bar->value());
    EXPECT_EQ(100, progress_bar->maximum());
    treat(std::make_unique<yb_gStatusMsg>(0, 100, 60));
    EXPECT_EQ(60, progress_bar->value());
    // Same range and value: nothing moves (a reset would take the value away and back).
    int changes = 0;
    QObject::connect(progress_bar, &QProgressBar::valueChanged, [&] { ++changes; });
    treat(std::make_unique<yb_gStatusMsg>(0, 100, 60));
    EXPECT_EQ(0, changes);
    // A new range resets the bar first.
    treat(std::make_unique<yb_gStatusMsg>(0, 200, 60));
    EXPECT_EQ(1, changes);
    EXPECT_EQ(60, progress_bar->value());
    EXPECT_EQ(200, progress_bar->maximum());
    treat(std::make_unique<yb_gStatusMsg>(0, 0, 0));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(200, progress_bar->maximum());
}

TEST_F(StatusBar, BusyAnimationAndCursor) {
    treat(std::make_unique<yb_gStatusMsg>(QStringLiteral("kept"), 0, 3));
    treat(std::make_unique<yb_gStatusMsg>(true, QString(), -1));
    EXPECT_TRUE(running->isVisible());
    EXPECT_EQ(Qt::WaitCursor, host.cursor().shape());
    EXPECT_EQ("kept", zone->text().toStdString());
    EXPECT_EQ(QColor(Qt::red), colour());
    // Starts do not nest: one stop ends them.
    treat(std::make_unique<yb_gStatusMsg>(true, QStringLiteral("working"), -1));
    EXPECT_EQ("working", zone->text().toStdString());
    EXPECT_EQ(QColor(Qt::black), colour());
    treat(std::make_unique<yb_gStatusMsg>(false, QStringLiteral("done"), 1));
    EXPECT_FALSE(running->isVisible());
    EXPECT_EQ(Qt::ArrowCursor, host.cursor().shape());
    EXPECT_EQ("done", zone->text().toStdString());
    EXPECT_TRUE(gt::wait_until([&] { return zone->text().isEmpty(); }, 5000));
}

TEST_F(StatusBar, ClearsAndUnknownTypes) {
    bar->display_pseudo(QStringLiteral("anna"));
    auto fill = [&] {
        treat(std::make_unique<yb_gStatusMsg>(QStringLiteral("text"), 0, 2));
        treat(std::make_unique<yb_gStatusMsg>(0, 10, 3));
        treat(std::make_unique<yb_gStatusMsg>(true, QString(), -1));
    };
    fill();
    for (int type : {0, 6, -1}) {
        EXPECT_TRUE(treat(of_type(type)));
        EXPECT_EQ("text", zone->text().toStdString());
        EXPECT_TRUE(progress->isVisible());
        EXPECT_TRUE(running->isVisible());
    }
    EXPECT_TRUE(treat(of_type(4)));
    EXPECT_TRUE(zone->text().isEmpty());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(running->isVisible());
    fill();
    EXPECT_TRUE(treat(of_type(5)));
    EXPECT_TRUE(zone->text().isEmpty());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(running->isVisible());
    EXPECT_EQ(Qt::ArrowCursor, host.cursor().shape());
    EXPECT_EQ("anna", bar->get_pseudo().toStdString());
}

TEST_F(StatusBar, UserIconOpensTheAccountPage) {
    QTest::mouseClick(zone, Qt::LeftButton);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(urls.urls.empty());
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_EQ(1u, urls.urls.size());
    EXPECT_EQ("https://kelno.example/account", urls.urls[0].toString().toStdString());
    // Any button, at the icon's edge.
    QTest::mousePress(icon, Qt::RightButton, Qt::NoModifier, QPoint(0, 0));
    EXPECT_EQ(2u, urls.urls.size());
}

// A text longer than the zone is wide wraps and the bar grows to show it whole (up to three
// lines); a short one brings it back to one line. The bar at the bottom of a window of the
// backup window's width, as a page's long reason reaches it.
TEST(StatusBarInAWindow, ALongTextIsShownWhole) {
    // A main window, as the wizard windows are: a page above, the bar below.
    QMainWindow window;
    auto* page = new QWidget(&window);
    window.setCentralWidget(page);
    auto* bar = new yb_gStatusBar(&window, QStringLiteral("bar"));
    window.setStatusBar(bar);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    yb_gLabel* zone = nullptr;
    for (auto* l : bar->findChildren<yb_gLabel*>())
        if (l->objectName().endsWith(QStringLiteral("_dispzone"))) zone = l;
    ASSERT_NE(zone, nullptr);
    const int line = zone->fontMetrics().lineSpacing();
    auto shown_whole = [&] {
        const QRect text = zone->fontMetrics().boundingRect(
            QRect(0, 0, zone->contentsRect().width(), 10 * line), Qt::TextWordWrap, zone->text());
        return zone->contentsRect().height() >= text.height() &&
               zone->mapTo(&window, QPoint(0, zone->height())).y() <= window.height();
    };
    bar->display_string(QStringLiteral("Ready"), 0, 1);
    QCoreApplication::processEvents();
    const int one_line = bar->height();
    const int window_height = window.height();
    const int page_height = page->height();
    const QString text = QStringLiteral(
        "This item is backed up with the folder /home/kuser6/Pictures: untick that folder to "
        "leave it out of the backup, or tick its other items one by one");
    ASSERT_GT(zone->fontMetrics().horizontalAdvance(text), zone->width());
    bar->display_string(text, 0, 1);
    EXPECT_TRUE(gt::wait_until([&] { return shown_whole() && zone->height() >= 2 * line; }, 5000))
        << zone->width() << "x" << zone->height();
    EXPECT_GT(bar->height(), one_line);
    // The window grew by the lines the text takes: the page above the bar keeps its room.
    EXPECT_EQ(page->height(), page_height);
    EXPECT_EQ(window.height() - window_height, bar->height() - one_line);
    EXPECT_EQ(zone->toolTip(), text);
    bar->display_string(QStringLiteral("Saved"), 0, 1);
    EXPECT_TRUE(gt::wait_until([&] { return bar->height() == one_line; }, 5000))
        << bar->height() << " against " << one_line;
    EXPECT_EQ(window.height(), window_height);
}

TEST(StatusBarAlone, NoParentNoCursor) {
    yb_gStatusBar bar(nullptr, QStringLiteral("bar"));
    EXPECT_EQ("bar", bar.objectName().toStdString());
    EXPECT_TRUE(bar.display_running_start(QStringLiteral("x")));
    EXPECT_TRUE(bar.display_running_stop(QString(), 0));
}

}  // namespace

#include "test_statusbar.moc"

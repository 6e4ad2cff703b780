// The side panel frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include "InstPanel.h"

TEST(InstPanel, StaysTwoHundredWideInANarrowLayout) {
    QWidget host;
    // Set before the panel is built, because the child name looked up below begins with it.
    host.setObjectName(QStringLiteral("host"));
    auto* layout = new QHBoxLayout(&host);
    auto* panel = new InstPanel(&host, QStringLiteral("panel"));
    layout->addWidget(panel);
    host.resize(60, 300);
    host.show();
    // The narrow size is asked for again once the host is shown, so the panel is measured after a
    // visible layout was offered less than 200.
    host.resize(60, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(panel->width(), 200);
    EXPECT_EQ(panel->minimumWidth(), 200);
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("host_panel_monpanel")), nullptr);
    bool found = false;
    for (QLabel* l : panel->findChildren<QLabel*>())
        if (l->hasScaledContents() && !l->pixmap().isNull()) found = true;
    EXPECT_TRUE(found);
}

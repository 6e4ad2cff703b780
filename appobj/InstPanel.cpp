/*
 * Builds a margin-free column of two widgets once, in the constructor, and keeps no pointer to
 * them: resizing is left to the layouts and deletion to Qt's parent ownership.
 */
#include "InstPanel.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "yb_gLabel.h"
#include "yb_gPanel.h"
#include "yb_log.h"

InstPanel::InstPanel(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    YB_LOG_AS("InstPanel::InstPanel", 8, "Entering");
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    auto* panel = new yb_gPanel(this, QStringLiteral("monpanel"), true);
    panel->add_layout(inner);

    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral(":/images/kelno_panel.jpg")));
    picture->setScaledContents(true);
    inner->addWidget(picture);

    auto* label = new yb_gLabel(this, QString(), QString());
    label->setFrameStyle(QFrame::Panel | QFrame::Raised);

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 10 against 0 gives the spare height to the panel, so the label keeps its own
    // preferred height.
    layout->addWidget(panel, 10);
    layout->addWidget(label, 0);
    setLayout(layout);
    setMinimumWidth(200);
    YB_LOG_AS("InstPanel::InstPanel", 8, "Normal end");
}

InstPanel::~InstPanel() = default;

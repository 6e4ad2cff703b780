/*
 * Builds the member card once, with empty labels. The three texts are then filled from outside
 * through the public label pointers, while set_image replaces the picture and resizes the card
 * around it. The card paints its own background in the tool-tip colour.
 */
#include "yb_gToolTipSS.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QPixmap>

#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_log.h"

yb_gToolTipSS::yb_gToolTipSS(const QString& name) : yb_gToolTip(name) {
    YB_LOG_AS("yb_gToolTipSS::yb_gToolTipSS", 8, "Entering");
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    pl_image = new yb_gLabel(this, QStringLiteral("pl_image"), QString());
    pl_fistname = new yb_gLabel(this, QStringLiteral("pl_fistname"), QString());
    pl_lastname = new yb_gLabel(this, QStringLiteral("pl_lastname"), QString());
    pl_pseudo = new yb_gLabel(this, QStringLiteral("pl_pseudo"), QString());
    // The picture keeps its own size beside the texts.
    pl_image->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Names of members are shown as they are, never as markup.
    for (yb_gLabel* l : {pl_fistname, pl_lastname, pl_pseudo}) l->setTextFormat(Qt::PlainText);

    // Fonts and palettes are edited as copies and set back, so other widgets keep theirs.
    QFont small = pl_fistname->font();
    small.setPointSize(8);
    QPalette blue = pl_fistname->palette();
    blue.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::blue, Qt::SolidPattern));
    for (yb_gLabel* l : {pl_fistname, pl_lastname}) {
        l->setFont(small);
        l->setPalette(blue);
    }
    QFont big = pl_pseudo->font();
    big.setPointSize(12);
    pl_pseudo->setFont(big);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setVerticalSpacing(1);
    // Row span -1 runs to the last row, so the picture stands beside both lines of text.
    grid->addWidget(pl_image, 0, 0, -1, 1);
    grid->addWidget(pl_pseudo, 1, 1);
    auto* names = new QHBoxLayout();
    names->setSpacing(5);
    names->addWidget(pl_fistname);
    names->addWidget(pl_lastname);
    grid->addLayout(names, 2, 1, 1, -1);
    // Rows 0 and 3 hold no text and share the spare height equally, which keeps the texts in the
    // middle when the picture is taller.
    grid->setRowStretch(0, 10);
    grid->setRowStretch(3, 10);

    QPalette window = palette();
    window.setBrush(QPalette::All, QPalette::Window,
                    QBrush(window.brush(QPalette::Inactive, QPalette::ToolTipBase).color(), Qt::SolidPattern));
    setPalette(window);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("yb_gToolTipSS {border: 1px solid gray;};"));
    YB_LOG_AS("yb_gToolTipSS::yb_gToolTipSS", 8, "Normal end");
}

bool yb_gToolTipSS::set_image(const QImage& image) {
    const QImage reduced = yb_gImage::reduced_image(image, 70, 50);
    pl_image->setPixmap(QPixmap::fromImage(reduced, Qt::AutoColor));
    pl_image->adjustSize();
    updateGeometry();
    // The card shrinks as well as grows, so a small picture after a large one leaves no empty
    // border.
    adjustSize();
    repaint();
    return true;
}

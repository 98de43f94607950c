/*
 * Draws the program's icon and a satellite picture in code, and builds the Info window around
 * them. Layouts place the window's labels, with distances given in twips and turned into pixels by
 * one helper. The constructor creates every widget, fills in the version and licence texts, and
 * only then fixes the minimum size, which depends on them.
 */
#include "window/info_window.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace orvanta {
namespace {

// Fifteen twips make a pixel at 96 dpi, and the integer division drops any remainder: 4335 gives
// 289, 120 gives 8.
constexpr int Px(int twips) {
    return twips / 15;
}

// A label at least as wide as the design gave it; its text may ask for more.
QLabel* MakeLabel(QWidget* parent, const char* name, int widthTwips) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setMinimumWidth(Px(widthTwips));
    return label;
}

} // namespace

// Painted back to front, each layer covering the last. Positions and shapes scale with size, but
// star radii and pen widths are fixed in pixels.
QPixmap SatellitePicture(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(QColor(10, 20, 48));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    // Stars on a fixed pattern, then the earth's limb and the satellite.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 220, 255));
    // The multipliers share no factor with 300 or 249, so no two of the 60 stars have the same x
    // or y before scaling. For i = 4, x is 88/300 of the width, y is 212/249 of the upper 70% of
    // the height, and the radius is 1.2.
    for (int i = 0; i < 60; ++i) {
        const double x = (i * 97 % 300) / 300.0 * w;
        const double y = (i * 53 % 249) / 249.0 * h * 0.7;
        p.drawEllipse(QPointF(x, y), 0.8 + (i % 3) * 0.4, 0.8 + (i % 3) * 0.4);
    }
    // The centre lies below the picture at 2.1 h with radius 1.5 h, so only a cap shows, its top
    // at 0.6 h. The last gradient stop is fully transparent, which fades the rim into the sky from
    // 93% of the radius outwards.
    QRadialGradient earth(QPointF(w * 0.5, h * 2.1), h * 1.5);
    earth.setColorAt(0.0, QColor(40, 110, 200));
    earth.setColorAt(0.93, QColor(30, 80, 170));
    earth.setColorAt(1.0, QColor(120, 180, 255, 0));
    p.setBrush(earth);
    p.drawEllipse(QPointF(w * 0.5, h * 2.1), h * 1.5, h * 1.5);

    // Moves the origin to the satellite's middle, so that it tilts about itself and the
    // coordinates below are relative to it. The stars and the earth must be painted before this,
    // or they would be shifted and turned too.
    p.translate(w * 0.5, h * 0.4);
    p.rotate(-12);
    p.setBrush(QColor(40, 60, 140));
    p.setPen(QPen(QColor(180, 190, 220), 1));
    for (const double side : {-1.0, 1.0}) {
        // The panels span -0.42 w to -0.1 w and 0.1 w to 0.42 w, so each just meets the body,
        // which is 0.2 w wide about the origin.
        const QRectF panel(side < 0 ? -w * 0.42 : w * 0.1, -h * 0.06, w * 0.32, h * 0.12);
        p.drawRect(panel);
        // Three lines divide the panel into four equal cells.
        for (int k = 1; k < 4; ++k) {
            const double x = panel.left() + panel.width() * k / 4;
            p.drawLine(QPointF(x, panel.top()), QPointF(x, panel.bottom()));
        }
    }
    p.setBrush(QColor(200, 170, 60));
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.drawRect(QRectF(-w * 0.1, -h * 0.1, w * 0.2, h * 0.2));
    p.setPen(QPen(QColor(230, 230, 230), 2));
    p.drawLine(QPointF(0, h * 0.1), QPointF(0, h * 0.25));
    p.drawLine(QPointF(w * 0.05, h * 0.1), QPointF(w * 0.12, h * 0.22));
    return pixmap;
}

QIcon OrvantaIcon() {
    QPixmap pixmap(64, 64);
    // A new pixmap's contents are undefined, so it is cleared first. The shapes are symmetric
    // about x = 32: the panels cover 8 to 22 and 42 to 56, each two pixels from the body at 24 to
    // 40.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 70, 160), 5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(6, 6, 52, 52));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 160, 40));
    p.drawRect(QRectF(24, 24, 16, 16));
    p.setBrush(QColor(40, 60, 140));
    p.drawRect(QRectF(8, 28, 14, 8));
    p.drawRect(QRectF(42, 28, 14, 8));
    return QIcon(pixmap);
}

InfoWindow::InfoWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Info");
    setWindowTitle("Info");
    setWindowIcon(OrvantaIcon());
    // Closing the window deletes it, so it must be created with new, and a plain pointer kept
    // elsewhere is invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // CustomizeWindowHint turns off the default title bar buttons, which leaves the title and the
    // close button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // The texts on the left, the picture on the right, the disclaimer across below both.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(Px(120), 0, Px(90), Px(165));
    rows->setSpacing(Px(105));

    auto* top = new QHBoxLayout;
    top->setSpacing(Px(105));
    rows->addLayout(top);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addSpacing(Px(120));
    top->addLayout(texts);

    titleLabel = MakeLabel(this, "Label1", 4335);
    titleLabel->setText("Orvanta");
    QFont title = titleLabel->font();
    title.setPointSizeF(13.5);
    titleLabel->setFont(title);
    titleLabel->setMinimumHeight(Px(375));
    texts->addWidget(titleLabel);
    // The gap is the next item's top less this one's top and height: 1080 - 120 - 375 = 585 twips,
    // or 39 pixels. The spacings after the author and the frame are worked out the same way, so
    // moving one item means changing the gaps on both sides of it.
    texts->addSpacing(Px(1080 - 120 - 375));

    authorLabel = MakeLabel(this, "Label8", 1500);
    authorLabel->setText("Quenlor");
    QFont bold = authorLabel->font();
    bold.setBold(true);
    authorLabel->setFont(bold);
    authorLabel->setMinimumHeight(Px(255));
    texts->addWidget(authorLabel);
    texts->addSpacing(Px(1440 - 1080 - 255));

    auto* frame = new QFrame(this);
    frame->setObjectName("Frame1");
    frame->setFrameShape(QFrame::Box);
    frame->setMinimumWidth(Px(3495));
    auto* version = new QVBoxLayout(frame);
    version->setContentsMargins(Px(120), Px(240), Px(120), Px(120));
    versionLabel = MakeLabel(frame, "Label2", 3135);
    versionLabel->setAlignment(Qt::AlignCenter);
    version->addWidget(versionLabel);
    // Aligned left, the frame keeps its own width; without that it would stretch across the
    // column.
    texts->addWidget(frame, 0, Qt::AlignLeft);
    texts->addSpacing(Px(2280 - 1440 - 615));

    auto* contacts = new QGridLayout;
    contacts->setSpacing(0);
    texts->addLayout(contacts);
    // Takes up the spare height, so the texts stay together at the top beside a taller picture.
    texts->addStretch(1);
    homepageCaption = MakeLabel(this, "Label6", 1200);
    homepageCaption->setText("Homepage:");
    emailCaption = MakeLabel(this, "Label7", 1200);
    emailCaption->setText("e-mail:");
    QFont link = font();
    link.setUnderline(true);
    homepageLink = MakeLabel(this, "Label4", 3150);
    emailLink = MakeLabel(this, "Label5", 3150);
    for (QLabel* contact : {homepageLink, emailLink}) {
        contact->setFont(link);
        contact->setStyleSheet("color: rgb(0, 0, 255);");
    }
    homepageLink->setText("quenlor.example.org/orvanta");
    emailLink->setText("orvanta@quenlor.example.org");
    contacts->addWidget(homepageCaption, 0, 0);
    contacts->addWidget(homepageLink, 0, 1);
    contacts->addWidget(emailCaption, 1, 0);
    contacts->addWidget(emailLink, 1, 1);
    contacts->setColumnStretch(1, 1);
    for (QLabel* line : {homepageCaption, homepageLink, emailCaption, emailLink}) {
        line->setMinimumHeight(Px(240));
    }

    // 4500 twips are 300 pixels, the width of the picture set next; change the two together.
    pictureLabel = MakeLabel(this, "Image1", 4500);
    pictureLabel->setPixmap(SatellitePicture(QSize(300, 249)));
    top->addWidget(pictureLabel, 0, Qt::AlignTop);

    licenceText = MakeLabel(this, "Label11", 8895);
    // Without wrapping, the whole paragraph would be one line and force the window to its width.
    licenceText->setWordWrap(true);
    licenceText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    licenceText->setStyleSheet("color: rgb(128, 128, 128);");
    rows->addWidget(licenceText);

    // Must run before sizeHint() is read, or the minimum size would be worked out from empty
    // labels.
    showTexts();
    // It opens at the size its texts ask for and grows no smaller; more room goes to the
    // disclaimer.
    setMinimumSize(sizeHint());
}

void InfoWindow::showTexts() {
    versionLabel->setText(QString("Version ") + kVersion + "    (" + kReleaseDate + ")");
    licenceText->setText(
        "Orvanta is free software: you can redistribute it and/or modify it under the terms of "
        "the GNU General Public License as published by the Free Software Foundation, either "
        "version 3 of the License, or (at your option) any later version. It is distributed in "
        "the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied "
        "warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. The decoded values are "
        "for the information of radio amateurs only and may be wrong; do not rely on them for "
        "anything that matters.");
}

} // namespace orvanta

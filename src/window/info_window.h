// The about window: name, maker, version line, contacts and the warranty disclaimer.
#pragma once

#include "core/version.h"

#include <QWidget>

class QLabel;

namespace orvanta {

inline constexpr const char* kReleaseDate = "20 Jan 2022";

class InfoWindow : public QWidget {
    Q_OBJECT
public:
    explicit InfoWindow(QWidget* parent = nullptr);

    QLabel* titleLabel;
    QLabel* versionLabel;
    QLabel* homepageLink;
    QLabel* emailLink;
    QLabel* homepageCaption;
    QLabel* emailCaption;
    QLabel* authorLabel;
    QLabel* licenceText;
    QLabel* pictureLabel;

public slots:
    void showTexts();
};

// The picture beside the texts and the window icons, drawn here rather than taken from a file.
QPixmap SatellitePicture(QSize size);
QIcon OrvantaIcon();

} // namespace orvanta

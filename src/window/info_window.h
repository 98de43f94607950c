// The about window: name, maker, version line, contacts and the warranty disclaimer.
#pragma once

#include <QWidget>

class QLabel;

namespace orvanta {

inline constexpr const char* kVersion = "0.3";
inline constexpr const char* kReleaseDate = "20 Jan 2022";

class InfoWindow : public QWidget {
    Q_OBJECT
public:
    explicit InfoWindow(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label11;
    QLabel* Image1;

public slots:
    void Form_Load();
};

// The picture beside the texts and the window icons, drawn here rather than taken from a file.
QPixmap SatellitePicture(QSize size);
QIcon OrvantaIcon();

} // namespace orvanta

/*
 * Draws one satellite pass as a polar chart with a caption. On refresh the window asks the orbit
 * for the current or next pass, samples its track, picks the store's records received during it
 * and hands the result to the chart, which keeps it for repainting. Nothing is updated in between:
 * whoever owns the window must call refresh when time, orbit or store has moved on. Times are UTC
 * milliseconds throughout and become local only in the caption.
 */
#include "window/sky_plot_window.h"

#include "window/station_orbit.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvanta {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;

SkyPoint PointAt(const StationOrbit& orbit, double utcMs) {
    const std::optional<orbit::OrbitFields> fields = orbit.fieldsAt(utcMs);
    // Without a computed position the point gets an elevation of -90, which SkyPlotPoint clamps to
    // the horizon, so it lands on the rim at north.
    if (!fields) {
        return {utcMs, 0, -90};
    }
    return {utcMs, fields->look.azimuthDeg, fields->look.elevationDeg};
}

QString LocalText(double utcMs, int utcOffsetMinutes) {
    return QDateTime::fromMSecsSinceEpoch(
               std::llround(utcMs) + std::int64_t{utcOffsetMinutes} * 60000, Qt::UTC)
        .toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

SkyPass SkyPassOf(const StationOrbit& orbit, const orbit::Pass& pass, const RecordStore& store,
                  double stepMs) {
    SkyPass sky{pass, {}, {}};
    // The loop stops short of the set, which is then added exactly: a pass of 25 s at 10 s steps
    // gives points at 0, 10, 20 and 25 s. stepMs must be above zero or the loop never ends.
    for (double t = pass.aosUtcMs; t < pass.losUtcMs; t += stepMs) {
        sky.track.push_back(PointAt(orbit, t));
    }
    sky.track.push_back(PointAt(orbit, pass.losUtcMs));
    // Records are numbered from 1. Those without a reception time are passed over, and a frame
    // received exactly at rise or set counts.
    for (int n = 1; n <= store.count(); ++n) {
        const std::optional<std::int64_t>& at = store.record(n).RxUtcMs;
        const double t = at ? static_cast<double>(*at) : 0;
        if (at && t >= pass.aosUtcMs && t <= pass.losUtcMs) {
            sky.frames.push_back(PointAt(orbit, t));
        }
    }
    return sky;
}

QPointF SkyPlotPoint(double azimuthDeg, double elevationDeg, const QRectF& square) {
    // In a square 180 wide the zenith falls at radius 0, 45° at 45 and the horizon at 90.
    // Directions below the horizon are clamped to the rim.
    const double radius = square.width() / 2 * (90 - std::clamp(elevationDeg, 0.0, 90.0)) / 90;
    const double a = azimuthDeg * kDegree;
    // Azimuth runs clockwise from north while the widget's y grows downwards, hence sine for x and
    // minus cosine for y: 90° points right, 180° down.
    return square.center() + QPointF(radius * std::sin(a), -radius * std::cos(a));
}

SkyPlot::SkyPlot(QWidget* parent) : QWidget(parent) {
    setObjectName("SkyPlotChart");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SkyPlot::setPass(std::optional<SkyPass> pass) {
    pass_ = std::move(pass);
    update();
}

QRectF SkyPlot::horizonSquare() const {
    // Room outside the rim for the compass letters.
    const double margin = fontMetrics().height() * 1.5;
    // A widget smaller than its margins gives an empty square, never a negative one.
    const double side = std::max(0.0, std::min(width(), height()) - 2 * margin);
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void SkyPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    const QRectF square = horizonSquare();
    const QPointF centre = square.center();
    painter.setPen(QPen(palette().mid().color(), 1));
    for (const double elevation : {0.0, 30.0, 60.0}) {
        const double r = square.width() / 2 * (90 - elevation) / 90;
        painter.drawEllipse(centre, r, r);
    }
    painter.drawLine(SkyPlotPoint(0, 0, square), SkyPlotPoint(180, 0, square));
    painter.drawLine(SkyPlotPoint(90, 0, square), SkyPlotPoint(270, 0, square));
    painter.setPen(palette().text().color());
    const double letterGap = fontMetrics().height() * 0.75;
    const std::pair<double, const char*> compass[] = {{0, "N"}, {90, "E"}, {180, "S"}, {270, "W"}};
    for (const auto& [azimuth, letter] : compass) {
        const QPointF rim = SkyPlotPoint(azimuth, 0, square);
        const QPointF out = rim + QPointF(letterGap * std::sin(azimuth * kDegree),
                                          -letterGap * std::cos(azimuth * kDegree));
        const QRectF box(out - QPointF(20, 10), QSizeF(40, 20));
        painter.drawText(box, Qt::AlignCenter, letter);
    }
    // The grid and the letters are already drawn, so without a pass an empty chart remains.
    if (!pass_ || pass_->track.empty()) {
        return;
    }
    QPainterPath track;
    track.moveTo(
        SkyPlotPoint(pass_->track.front().azimuthDeg, pass_->track.front().elevationDeg, square));
    for (const SkyPoint& p : pass_->track) {
        track.lineTo(SkyPlotPoint(p.azimuthDeg, p.elevationDeg, square));
    }
    painter.setPen(QPen(QColor(0, 0, 255), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(track);
    // The rise as a hollow dot, so that the direction of the pass shows.
    painter.drawEllipse(SkyPlotPoint(pass_->track.front().azimuthDeg, 0, square), 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 0, 0));
    for (const SkyPoint& p : pass_->frames) {
        painter.drawEllipse(SkyPlotPoint(p.azimuthDeg, p.elevationDeg, square), 3.5, 3.5);
    }
}

SkyPlotWindow::SkyPlotWindow(const RecordStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    setObjectName("SkyPlotWindow");
    setWindowTitle("Sky plot");
    auto* layout = new QVBoxLayout(this);
    caption_ = new QLabel(this);
    caption_->setObjectName("SkyPlotCaption");
    caption_->setWordWrap(true);
    plot_ = new SkyPlot(this);
    layout->addWidget(caption_);
    layout->addWidget(plot_, 1);
}

// Each way out sets both the caption and the chart, so a pass shown earlier can't linger beside a
// text saying there is none.
void SkyPlotWindow::refresh(const StationOrbit& orbit, double nowUtcMs, int utcOffsetMinutes) {
    if (!orbit.usable()) {
        caption_->setText(orbit.missingText());
        plot_->setPass(std::nullopt);
        return;
    }
    const std::optional<orbit::Pass> pass = orbit.currentOrNextPass(nowUtcMs);
    if (!pass) {
        caption_->setText("no pass in the next 48 hours");
        plot_->setPass(std::nullopt);
        return;
    }
    SkyPass sky = SkyPassOf(orbit, *pass, store_);
    const QLocale locale;
    // The set is shown without its date: mid(11) drops the ten characters of the date and the
    // space, leaving 12:34:56 of 2024-05-01 12:34:56.
    caption_->setText(QString("%1 to %2, max. elevation %3°, %4 frames received")
                          .arg(LocalText(pass->aosUtcMs, utcOffsetMinutes),
                               LocalText(pass->losUtcMs, utcOffsetMinutes).mid(11),
                               locale.toString(pass->maxElevationDeg, 'f', 1),
                               locale.toString(static_cast<qlonglong>(sky.frames.size()))));
    // Moved last, because the caption above still counts sky.frames.
    plot_->setPass(std::move(sky));
}

QString SkyPlotWindow::captionText() const {
    return caption_->text();
}

} // namespace orvanta

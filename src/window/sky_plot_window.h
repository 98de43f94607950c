// The sky plot: a polar chart of azimuth and elevation, the horizon its rim and the zenith its
// centre, with the track of the current or next pass and the frames received on it.
#pragma once

#include "core/record_store.h"
#include "orbit/passes.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace orvanta {

class StationOrbit;

struct SkyPoint {
    double utcMs = 0;
    double azimuthDeg = 0;
    double elevationDeg = 0;
};

struct SkyPass {
    orbit::Pass pass;
    // From rise to set, a point every step and one at each end.
    std::vector<SkyPoint> track;
    // Where the satellite stood for each record received on the pass, in the store's order.
    std::vector<SkyPoint> frames;
};

// The pass's track and the records of store whose reception times fall within it; orbit
// must be usable().
SkyPass SkyPassOf(const StationOrbit& orbit, const orbit::Pass& pass, const RecordStore& store,
                  double stepMs = 10000);

// Where a direction lies on a plot whose horizon is the circle in square: north up, east to
// the right, the elevation falling linearly from the centre to the rim.
QPointF SkyPlotPoint(double azimuthDeg, double elevationDeg, const QRectF& square);

class SkyPlot : public QWidget {
    Q_OBJECT
public:
    explicit SkyPlot(QWidget* parent = nullptr);

    void setPass(std::optional<SkyPass> pass);
    const std::optional<SkyPass>& pass() const { return pass_; }
    // The horizon's circle in the widget, for the points' places.
    QRectF horizonSquare() const;

    QSize sizeHint() const override { return {360, 360}; }
    QSize minimumSizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<SkyPass> pass_;
};

class SkyPlotWindow : public QWidget {
    Q_OBJECT
public:
    // The store must outlive the window; the orbit is read at each refresh.
    SkyPlotWindow(const RecordStore& store, QWidget* parent = nullptr);

    // The current or next pass at nowUtcMs, or why there is none.
    void refresh(const StationOrbit& orbit, double nowUtcMs, int utcOffsetMinutes);

    SkyPlot* plot() const { return plot_; }
    QString captionText() const;

private:
    const RecordStore& store_;
    SkyPlot* plot_ = nullptr;
    QLabel* caption_ = nullptr;
};

} // namespace orvanta

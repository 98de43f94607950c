/*
 * Compares what LineLayer paints with what a QLineSeries of the same points paints, by counting
 * pixels of one exact colour in grabbed images. One helper builds the same chart for either way of
 * drawing, so differences come from the lines alone. Separate tests cover lines of a single point
 * and points outside the plot.
 */
#include "charts/line_layer.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QImage>
#include <QLineSeries>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <random>

namespace orvanta {
namespace {

const QColor kColour(16, 78, 139);

// A chart over x 0..100 and y -5..5, drawn either by a QLineSeries of the points or by the
// layer, with the same thin pen.
QImage Drawn(const std::vector<QList<QPointF>>& lines, bool layer) {
    QChartView view(new QChart);
    view.resize(400, 250);
    // Antialiasing would blend the line's edges into other shades, which the exact colour
    // comparison would miss.
    view.setRenderHint(QPainter::Antialiasing, false);
    QChart* chart = view.chart();
    chart->legend()->hide();
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    QPen pen(kColour, 1);
    if (!layer) {
        for (const QList<QPointF>& points : lines) {
            auto* series = new QLineSeries;
            series->setPen(pen);
            chart->addSeries(series);
            // An axis can be attached only once both it and the series belong to the chart.
            series->attachAxis(x);
            series->attachAxis(y);
            series->replace(points);
        }
    }
    x->setRange(0, 100);
    y->setRange(-5, 5);
    view.show();
    // Lays the chart out now, so the plot area has its final size before the layer is given its
    // lines.
    chart->layout()->activate();
    // Declared outside the branch so that it still exists when the view is grabbed, and after the
    // view so that it is destroyed before the chart.
    LineLayer drawn(chart, x);
    if (layer) {
        pen.setCosmetic(true);
        drawn.setTraces({{pen, y, lines}});
    }
    return view.grab().toImage();
}

int Pixels(const QImage& image, QColor colour) {
    int count = 0;
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            count += image.pixelColor(col, row) == colour ? 1 : 0;
        }
    }
    return count;
}

// Pixels of the colour in one image and not in the other.
int Unshared(const QImage& a, const QImage& b, QColor colour) {
    // Both images must have the same size, as the loops take their bounds from the first only.
    int count = 0;
    for (int row = 0; row < a.height(); ++row) {
        for (int col = 0; col < a.width(); ++col) {
            count += (a.pixelColor(col, row) == colour) != (b.pixelColor(col, row) == colour);
        }
    }
    return count;
}

TEST(LineLayer, PaintsTheLinesThatASeriesOfTheSamePointsPaints) {
    std::minstd_rand rng(3);
    std::uniform_real_distribution<double> value(-8, 8);
    std::vector<QList<QPointF>> noisy(1);
    // x runs from -1.5 to 104.5 and the values reach beyond -5..5, so the noise leaves the plot on
    // all four sides.
    for (int i = -3; i < 210; ++i) {
        noisy[0].append(QPointF(i * 0.5, value(rng)));
    }
    const struct {
        const char* what;
        std::vector<QList<QPointF>> lines;
    } cases[] = {
        {"two lines", {{{5, -4}, {30, 4}, {31, -1}}, {{60, 0}, {95, 3}}}},
        {"running beyond the plot on every side", {{{-50, 0}, {50, 20}, {150, -20}}}},
        {"noise crossing the plot's top and bottom", noisy},
    };
    for (const auto& c : cases) {
        const QImage bySeries = Drawn(c.lines, false);
        const QImage byLayer = Drawn(c.lines, true);
        const int painted = Pixels(byLayer, kColour);
        // Keeps a nearly blank layer from passing; the count also sets the allowance below, where
        // 400 painted pixels permit 3 + 8 = 11 differing ones.
        EXPECT_GT(painted, 50) << c.what;
        // Where a line meets the plot's edge the two may differ by a pixel.
        EXPECT_LE(Unshared(byLayer, bySeries, kColour), 3 + painted / 50) << c.what;
    }
}

TEST(LineLayer, ALoneRecordBetweenGapsShowsAsADot) {
    const QImage image = Drawn({{{20, 1}}, {{50, 0}, {52, 0}}, {{80, -2}}}, true);
    EXPECT_GE(Pixels(image, kColour), 3 + 2);
    // Nothing outside the plot, whatever the points.
    const QImage beyond = Drawn({{{-20, 1}}, {{50, 40}}}, true);
    // The first point lies left of the x range, the second inside it but above the y range, so
    // each direction is tried.
    EXPECT_EQ(Pixels(beyond, kColour), 0);
}

} // namespace
} // namespace orvanta

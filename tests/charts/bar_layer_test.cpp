/*
 * Checks that KeepLongestPerColumn thins out crowded bars without changing the picture. The main
 * test paints each set of bars twice through Paint, once whole and once thinned, and compares the
 * two images pixel by pixel for several image formats, pixel ratios and shifts. A second test
 * makes sure that nothing is dropped when the device is rotated.
 */
#include "charts/bar_layer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace orvanta {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 120;

// Bars as BarLayer draws them: n rows across the plot, from a zero line to values of its choosing.
std::vector<QLineF> Bars(int n, double zero, const std::function<double(int)>& end) {
    std::vector<QLineF> bars;
    // Ten units stay free at each side, so n bars share 280. With 10000 bars that is 0.028 each,
    // about 36 to a pixel column at ratio 1.
    const double step = (kWidth - 20.0) / n;
    for (int r = 0; r < n; ++r) {
        const double x = 10.0 + (r + 0.5) * step;
        bars.emplace_back(x, zero, x, end(r));
    }
    return bars;
}

// `lines` is the number of bars drawn, which shows whether thinning took place at all.
struct Painted {
    QImage image;
    std::size_t lines = 0;
};

// Paints the bars as BarLayer does, into an image of the given format and pixel ratio, and
// through a translation.
Painted Paint(std::vector<QLineF> bars, bool keepLongest, QImage::Format format, qreal ratio,
              QPointF shift) {
    // The image has device pixels and the painter logical units: at a ratio of 1.25 the 300 by 120
    // plot becomes 375 by 150 pixels.
    QImage image(static_cast<int>(kWidth * ratio), static_cast<int>(kHeight * ratio), format);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(shift);
    painter.setClipRect(QRectF(5.5, 4.25, kWidth - 11.0, kHeight - 9.0));
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(QColor(16, 78, 139));
    // A cosmetic pen ignores the transform, so bars stay one device pixel wide at any ratio.
    pen.setCosmetic(true);
    pen.setWidthF(1.0);
    pen.setCapStyle(Qt::FlatCap);
    if (keepLongest) {
        // Must come after the translation: the transform tells which bars fall into the same
        // device column, and a shift by a fraction moves some into the next one.
        KeepLongestPerColumn(bars, painter.deviceTransform());
    }
    painter.setPen(pen);
    painter.drawLines(bars.data(), static_cast<int>(bars.size()));
    painter.end();
    return {image, bars.size()};
}

int DifferentPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

// Only the longest bar of each run shows, so keeping just those must give the very same pixels,
// whatever the bars' signs, lengths and crowding, and however the device maps them.
TEST(BarLayer, KeepingTheLongestBarPerColumnChangesNoPixel) {
    // A fixed seed gives the same random bars on every run.
    std::mt19937 rng(20220120);
    std::uniform_real_distribution<double> anywhere(-20.0, kHeight + 20.0);
    std::uniform_real_distribution<double> tiny(-0.04, 0.04);
    std::uniform_int_distribution<int> kind(0, 3);
    const double zero = 60.37;
    struct Case {
        const char* what;
        std::vector<QLineF> bars;
        bool thins; // most bars share a column and a way with the one before
    };
    const Case cases[] = {
        {"crowded, one sign",
         Bars(10000, zero, [](int r) { return 30.0 + 25.0 * std::sin(r * 0.01); }), true},
        {"crowded, signs alternating",
         Bars(10000, zero, [](int r) { return r % 2 ? 20.0 : 100.0; }), false},
        {"crowded, runs of each sign",
         Bars(10000, zero, [](int r) { return (r / 7) % 2 ? 20.0 + r % 13 : 100.0 - r % 11; }),
         true},
        {"crowded, random ends beyond the plot, on zero and within a pixel of it",
         Bars(5000, zero,
              [&](int) {
                  // A quarter of the bars have no length, a quarter are at most 0.04 long, and
                  // half end anywhere, even outside the plot.
                  switch (kind(rng)) {
                  case 0:
                      return zero;
                  case 1:
                      return zero + tiny(rng);
                  default:
                      return anywhere(rng);
                  }
              }),
         false},
        {"one bar a column or fewer", Bars(200, zero, [](int r) { return 10.0 + r % 90; }), false},
    };
    struct Device {
        const char* what;
        QImage::Format format;
        qreal ratio;
        QPointF shift;
    };
    const Device devices[] = {
        {"RGB32", QImage::Format_RGB32, 1.0, {}},
        {"premultiplied ARGB, shifted by a fraction",
         QImage::Format_ARGB32_Premultiplied,
         1.0,
         {0.3, -0.6}},
        {"twice the pixels", QImage::Format_ARGB32_Premultiplied, 2.0, {}},
        {"a pixel ratio of 1.25, shifted", QImage::Format_RGB32, 1.25, {7.1, 0.45}},
        {"16-bit pixels", QImage::Format_RGB16, 1.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Device& d : devices) {
            SCOPED_TRACE(d.what);
            const Painted all = Paint(c.bars, false, d.format, d.ratio, d.shift);
            const Painted kept = Paint(c.bars, true, d.format, d.ratio, d.shift);
            EXPECT_EQ(DifferentPixels(all.image, kept.image), 0);
            if (c.thins) {
                // In runs of seven, 10000 bars make about 1430 runs. With a break at each of up to
                // 560 columns that leaves under 2000, below the limit of 2500.
                EXPECT_LT(kept.lines, c.bars.size() / 4);
            }
        }
    }
}

// Turned by 10 degrees, a bar crosses several pixel columns, so no bar can stand for its
// neighbours.
TEST(BarLayer, RotatedDevicesKeepEveryBar) {
    std::vector<QLineF> bars = Bars(1000, 50, [](int r) { return 10.0 + r % 7; });
    QTransform rotated;
    rotated.rotate(10);
    KeepLongestPerColumn(bars, rotated);
    EXPECT_EQ(bars.size(), 1000u);
}

} // namespace
} // namespace orvanta

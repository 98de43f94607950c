/*
 * Prints how long a channel chart takes to build, settle and render, beside the cost of replacing
 * a line series' points and of painting bars straight onto an image. The chart test feeds a
 * ChannelChart from a synthetic record store, and the two painting tests draw the same bar shapes
 * as lines and as rectangles so that their figures compare. Timings are printed and never
 * asserted, so slowness cannot fail a test.
 */
#include "charts/channel_chart.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QLineSeries>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
namespace orvanta {
static void Fill(RecordStore& s, int n) {
    s.reset();
    for (int r = 0; r < n; ++r) {
        TelemetryRecord* t = s.append();
        char buf[40];
        // Records lie 8 s apart, so 10,000 of them end at 79,992 s, or 22:13:12; past 10,800
        // records the clock would wrap to midnight on the same date.
        int sec = r * 8;
        std::snprintf(buf, sizeof buf, "2022-01-20 %02d:%02d:%02d", sec / 3600 % 24, sec / 60 % 60, sec % 60);
        t->RxTime = buf;
        // Values swing by 1 around 3.3, but channel 41 swings by 2 and inverted, which gives the
        // charted group 40 to 42 unequal ranges.
        for (int c = 0; c < 62; ++c) t->Value[static_cast<std::size_t>(c)] = 3.3 + std::sin(r * 0.01 + c) * (c == 41 ? -2 : 1);
    }
}
TEST(Scratch, Phases) {
    RecordStore s; Fill(s, 10000);
    ChannelChart v; v.resize(681, 305); v.show();
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer t; t.start();
        if (i % 2 == 0) v.chartOneChannel(s, 17, ChartStyle::Bars); else v.chartGroup(s, {40,41,42});
        qint64 a = t.nsecsElapsed();
        // Queued events are delivered here so that their cost is timed apart from the grab.
        QCoreApplication::sendPostedEvents();
        qint64 b = t.nsecsElapsed();
        QPixmap p = v.grab();
        qint64 c = t.nsecsElapsed();
        printf("%s build %.1f posted %.1f grab %.1f ms\n", i%2? "group":"one", double(a)/1e6, double(b-a)/1e6, double(c-b)/1e6);
    }
    // raw replace cost
    QElapsedTimer t; t.start();
    // Integer division gives three points one x: r = 3, 4, 5 become (1, -5), (1, 3), (1, -5), a
    // vertical impulse.
    QList<QPointF> pts; for (int r=0;r<30000;++r) pts.append(QPointF(double(r/3), r%3==1 ? 3.0 : -5.0));
    // The chart owns the series once it is added, and axes() must already hold two axes from the
    // charts built above.
    auto* ls = new QLineSeries; v.chart()->addSeries(ls); ls->attachAxis(v.chart()->axes()[0]); ls->attachAxis(v.chart()->axes()[1]);
    t.restart(); ls->replace(pts); printf("replace 30000 impulses: %.1f ms\n", double(t.nsecsElapsed())/1e6);
    // Dividing by 3.0 instead keeps every x distinct and rising, an ordinary curve with as many
    // points.
    QList<QPointF> mono; for (int r=0;r<30000;++r) mono.append(QPointF(r/3.0, std::sin(r*0.001)));
    t.restart(); ls->replace(mono); printf("replace 30000 line: %.1f ms\n", double(t.nsecsElapsed())/1e6);
    t.restart(); ls->replace(pts); printf("replace 30000 impulses: %.1f ms\n", double(t.nsecsElapsed())/1e6);
    QList<QPointF> none; t.restart(); ls->replace(none); printf("replace 0: %.1f ms\n", double(t.nsecsElapsed())/1e6);
    t.restart(); ls->replace(pts); printf("replace 30000 impulses from empty: %.1f ms\n", double(t.nsecsElapsed())/1e6);
    t.restart(); ls->replace(pts); printf("replace 30000 impulses again: %.1f ms\n", double(t.nsecsElapsed())/1e6);
}
}
#include <QImage>
#include <QPainter>
namespace orvanta {
TEST(Scratch, DrawLines) {
    QImage img(681, 305, QImage::Format_ARGB32_Premultiplied);
    std::vector<QLineF> lines(10000);
    for (int w : {1, 13}) {
    for (int rep = 0; rep < 3; ++rep) {
        QElapsedTimer t; t.start();
        QPainter p(&img);
        p.setClipRect(QRectF(30, 30, 640, 250));
        for (int k = 0; k < 3; ++k) {
            QPen pen(QColor(70, 130, 180)); pen.setCosmetic(true); pen.setWidthF(w); pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            for (int r = 0; r < 10000; ++r) {
                // About 15.6 bars fall on each pixel column, and k shifts each series by a third
                // of a step.
                double x = 30 + (r + k / 3.0) * 640.0 / 10000;
                lines[static_cast<std::size_t>(r)] = QLineF(x, 280, x, 280 - 100 - 80 * std::sin(r * 0.01 + k));
            }
            p.drawLines(lines.data(), 10000);
        }
        // Ending the painter before the clock is read keeps its finishing work in the figure.
        p.end();
        printf("drawLines 3x10000 w=%d: %.2f ms\n", w, double(t.nsecsElapsed()) / 1e6);
    }}
}
}
namespace orvanta {
TEST(Scratch, DrawRects) {
    QImage img(681, 305, QImage::Format_ARGB32_Premultiplied);
    std::vector<QRectF> rects(10000);
    for (double w : {0.0, 13.0}) {
    for (int rep = 0; rep < 3; ++rep) {
        QElapsedTimer t; t.start();
        QPainter p(&img);
        p.setClipRect(QRectF(30, 30, 640, 250));
        p.setPen(Qt::NoPen);
        for (int k = 0; k < 3; ++k) {
            p.setBrush(QColor(70, 130, 180));
            for (int r = 0; r < 10000; ++r) {
                double x = 30 + (r + k / 3.0) * 640.0 / 10000;
                double h = 100 + 80 * std::sin(r * 0.01 + k);
                // The bar is centred on x and at least 1 wide, so w = 0 gives 1 and w = 13 reaches
                // 6.5 to each side.
                rects[static_cast<std::size_t>(r)] = QRectF(x - std::max(w, 1.0) / 2, 280 - h, std::max(w, 1.0), h);
            }
            p.drawRects(rects.data(), 10000);
        }
        p.end();
        printf("drawRects 3x10000 w=%g: %.2f ms\n", w, double(t.nsecsElapsed()) / 1e6);
    }}
}
}

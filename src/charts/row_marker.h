// The line across a chart's plot at the record the window shows, so that the values in the
// boxes can be found among the bars or on the line.
#pragma once

#include "charts/plot_area_item.h"

#include <QColor>

class QChart;
class QValueAxis;

namespace orvanta {

class RowMarker : public PlotAreaItem {
public:
    // Orange stands apart from the one-channel blue and every group colour.
    static inline const QColor kColour{255, 128, 0};

    RowMarker(QChart* chart, QValueAxis* axisX);

    // The row on the category axis that the line stands at; 0 for none.
    void setRow(int row);
    int row() const { return row_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QValueAxis* axisX_;
    int row_ = 0;
};

} // namespace orvanta

// Colours and small helpers that the window's layout and its behaviour share.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPalette>

namespace orvanta {

inline const QColor kWindowGrey(240, 240, 240);
// The value box of the selected channel.
inline const QColor kHighlight(255, 255, 192);

inline void SetBase(QLineEdit* box, const QColor& colour) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

} // namespace orvanta

// The locale of the numbers that the charts and windows show the user.
#pragma once

#include <QLocale>

namespace orvanta {

// The QLocale that writes numbers as the C library's numeric locale does: the user's, once the
// program has called setlocale(LC_ALL, ""), as QApplication does. Qt's own system locale reads
// the environment alone.
QLocale NumberLocale();

} // namespace orvanta

#include "charts/number_locale.h"

#include "core/value_text.h"

#include <QString>

#include <clocale>

namespace orvanta {

QLocale NumberLocale() {
    const char* name = std::setlocale(LC_NUMERIC, nullptr);
    const QString separator{QChar(LocaleDecimalSeparator())};
    // "de_DE.UTF-8" names a locale Qt knows; a name it does not know gives its default, which
    // may read numbers otherwise than the values the window shows.
    QLocale locale = name != nullptr ? QLocale(QString::fromLatin1(name)) : QLocale::c();
    if (locale.decimalPoint() != separator) {
        locale = QLocale::system().decimalPoint() == separator ? QLocale::system() : QLocale::c();
    }
    return locale;
}

} // namespace orvanta

/*
 * Joins the configured station with the stored element sets and answers what the window asks of
 * the orbit: passes, look angles, sunlight and shadow spans. Load fills the station, the downlink
 * and the history once; station and history are each optional, and the const queries return empty
 * results when one they need is absent. Passes and look angles need both, sunlight and eclipses
 * the history alone. Times are UTC milliseconds all through; only the text of NextPassText is
 * shifted to a local offset.
 */
#include "window/station_orbit.h"

#include "core/station.h"
#include "orbit/element_sets.h"
#include "orbit/sun.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <cmath>

namespace orvanta {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// "1:02:03", or "6:12" under an hour.
QString CountdownText(double ms) {
    // Rounding up keeps a countdown above 0:00 until its moment has come, and a time already past
    // is held at 0. For example 371200 ms becomes 372 s, shown as "6:12".
    const auto seconds = static_cast<long long>(std::max(0.0, std::ceil(ms / 1000)));
    const long long h = seconds / 3600;
    const long long m = seconds / 60 % 60;
    const long long s = seconds % 60;
    const QString mmss =
        QString("%1:%2").arg(m, h > 0 ? 2 : 1, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return h > 0 ? QString::number(h) + ":" + mmss : mmss;
}

QString LocalClockText(double utcMs, int utcOffsetMinutes) {
    // The offset is added to the instant itself and the sum is formatted as UTC, so the machine's
    // own time zone has no part in it: 120 minutes add 7200000 ms.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::llround(utcMs) + std::int64_t{utcOffsetMinutes} * 60000, Qt::UTC);
    return local.toString("HH:mm:ss");
}

} // namespace

StationOrbit StationOrbit::Load(const Config& config, const Environment& env) {
    StationOrbit orbit;
    std::optional<GeoPoint> position;
    // Coordinates win over the locator, but only as a pair: a latitude alone falls through to the
    // locator.
    if (config.sids.latitude && config.sids.longitude) {
        position = GeoPoint{*config.sids.latitude, *config.sids.longitude};
    } else if (!config.sids.locator.empty()) {
        position = MaidenheadCentre(config.sids.locator);
    }
    if (position) {
        orbit.station_.emplace(position->latitude, position->longitude,
                               config.altitudeM.value_or(0));
    }
    orbit.downlinkHz_ = config.downlinkHz.value_or(orbit::kDefaultDownlinkHz);

    QFile file(Q(ElementHistoryPath(env)));
    // Station and downlink are set by now, so an unreadable file costs only the elements. No
    // reason is kept for it, and missingText then gives just its general hint.
    if (!file.open(QIODevice::ReadOnly)) {
        return orbit;
    }
    const QByteArray text = file.readAll();
    const orbit::ElementSetsRead read = orbit::ReadElementSets(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    std::vector<std::string> problems;
    orbit::ElementHistory history =
        orbit::ElementHistory::FromSets(read.sets, orbit::kXw3CatalogNumber, problems);
    // One usable set is enough: refusals and problems are reported only when the history came out
    // empty, the first refusal of the reader before the first problem of building the history.
    if (!history.empty()) {
        orbit.history_ = std::move(history);
    } else if (!read.refusals.empty()) {
        orbit.elementsProblem_ = Q(read.refusals.front().text());
    } else if (!problems.empty()) {
        orbit.elementsProblem_ = Q(problems.front());
    }
    return orbit;
}

QString StationOrbit::missingText() const {
    QString elements = "no element set of NORAD " + QString::number(orbit::kXw3CatalogNumber) +
                       " (File > Update orbital elements)";
    if (!elementsProblem_.isEmpty()) {
        elements += ": " + elementsProblem_;
    }
    const QString station = "no station (LATITUDE and LONGITUDE or LOCATOR in conf.ini)";
    if (!hasStation() && !hasElements()) {
        return station + "; " + elements;
    }
    if (!hasStation()) {
        return station;
    }
    return hasElements() ? QString() : elements;
}

std::vector<orbit::Pass> StationOrbit::passes(double fromUtcMs, double toUtcMs) const {
    if (!usable()) {
        return {};
    }
    return orbit::FindPasses(*history_, *station_, fromUtcMs, toUtcMs);
}

std::optional<orbit::Pass> StationOrbit::currentOrNextPass(double nowUtcMs) const {
    // A pass that ends exactly now is over and is skipped.
    for (const orbit::Pass& pass : passes(nowUtcMs, nowUtcMs + kPassSearchMs)) {
        if (pass.losUtcMs > nowUtcMs) {
            return pass;
        }
    }
    return std::nullopt;
}

std::optional<orbit::OrbitFields> StationOrbit::fieldsAt(double utcMs) const {
    if (!usable()) {
        return std::nullopt;
    }
    // The set nearest to utcMs is used, not the newest, so a past time is computed from elements
    // of its own period.
    const orbit::OrbitFields fields =
        history_->nearest(utcMs).fields(utcMs, *station_, downlinkHz_);
    if (fields.state != orbit::PropagationState::Ok) {
        return std::nullopt;
    }
    return fields;
}

std::optional<bool> StationOrbit::sunlitAt(double utcMs) const {
    if (!hasElements()) {
        return std::nullopt;
    }
    const orbit::TemeState state = history_->nearest(utcMs).teme(utcMs);
    if (state.state != orbit::PropagationState::Ok) {
        return std::nullopt;
    }
    return orbit::IsSunlit(state.positionKm, orbit::SunPositionKm(orbit::JulianDateOfUtcMs(utcMs)));
}

std::vector<std::pair<double, double>> StationOrbit::eclipses(double fromUtcMs, double toUtcMs,
                                                              double resolutionMs) const {
    std::vector<std::pair<double, double>> spans;
    // Written as a negation so that a NaN bound gives no spans either.
    if (!hasElements() || !(toUtcMs > fromUtcMs)) {
        return spans;
    }
    // A low orbit's shadow lasts half an hour at most and some minutes at least when it has
    // one at all; a minute's step finds every one of them.
    constexpr double kStepMs = 60000;
    const auto sunlit = [this](double t) {
        const orbit::TemeState state = history_->nearest(t).teme(t);
        return orbit::IsSunlit(state.positionKm, orbit::SunPositionKm(orbit::JulianDateOfUtcMs(t)));
    };
    // lit stays a sunlit time and dark a shadowed one while the gap halves; resolutionMs must be
    // positive for the loop to end. From 60000 ms down to 1000 takes six halvings, to 937.5 ms,
    // and the middle returned is then at most 469 ms off.
    const auto edge = [&](double lit, double dark) {
        // Bisection between a sunlit and a shadowed time, either way round.
        while (std::fabs(dark - lit) > resolutionMs) {
            const double mid = (lit + dark) / 2;
            (sunlit(mid) ? lit : dark) = mid;
        }
        return (lit + dark) / 2;
    };
    double t = fromUtcMs;
    bool wasLit = sunlit(t);
    // Where the shadow that the last step ended in began.
    double darkSince = fromUtcMs;
    while (t < toUtcMs) {
        // The last step is cut short to land on toUtcMs: a span of 150 s is sampled at 0, 60, 120
        // and 150 s.
        const double next = std::min(toUtcMs, t + kStepMs);
        const bool lit = sunlit(next);
        // Leaving the shadow, the later sample is the sunlit one, hence the swapped arguments. A
        // span that was dark from the first sample starts at fromUtcMs.
        if (lit && !wasLit) {
            spans.emplace_back(darkSince, edge(next, t));
        } else if (!lit && wasLit) {
            darkSince = edge(t, next);
        }
        wasLit = lit;
        t = next;
    }
    // Still dark at the end: the span is clipped there, with no edge to look for.
    if (!wasLit) {
        spans.emplace_back(darkSince, toUtcMs);
    }
    return spans;
}

QString NextPassText(const orbit::Pass& pass, double nowUtcMs, int utcOffsetMinutes) {
    const QString elevation =
        "max. elevation " + QLocale().toString(pass.maxElevationDeg, 'f', 1) + "°";
    // A pass that begins exactly now counts as under way.
    if (pass.aosUtcMs <= nowUtcMs) {
        return "Pass now: until " + LocalClockText(pass.losUtcMs, utcOffsetMinutes) + " (" +
               CountdownText(pass.losUtcMs - nowUtcMs) + " left), " + elevation;
    }
    return "Next pass: " + LocalClockText(pass.aosUtcMs, utcOffsetMinutes) + " (in " +
           CountdownText(pass.aosUtcMs - nowUtcMs) + "), " + elevation;
}

} // namespace orvanta

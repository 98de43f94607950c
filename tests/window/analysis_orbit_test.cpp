/*
 * Checks what the program derives from an element set: eclipse spans, the bands shaded on the
 * analysis chart, and the sunlight, elevation, range and Doppler channels. The expected values are
 * computed here from the same two element lines with the orbit functions, then compared with what
 * the window or StationOrbit gives. The fixture first writes those lines into a temporary home and
 * sets the fake clock; a test that needs the window then calls open() with its configuration, adds
 * records through receiveAt() and reads the analysis window. The last two tests use no fixture and
 * build an AnalysisWindow with no elements.
 */
#include "charts/analysis_chart.h"
#include "orbit/element_sets.h"
#include "orbit/passes.h"
#include "orbit/sun.h"
#include "orbit/track.h"
#include "support/fake_clock.h"
#include "support/home_environment.h"
#include "support/qt_print.h"
#include "window/analysis_window.h"
#include "window/main_window.h"
#include "window/program_folder.h"
#include "window/scripted_dialogs.h"
#include "window/station_orbit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace orvanta {
namespace {

// The fields of an element set sit at fixed columns, so the runs of spaces count. The second
// line's mean motion, 14.33 revolutions a day, makes one revolution about 100 minutes.
const std::string kLine1 = "1 50466U 21131B   26300.51234567  .00000612  00000-0  10012-3 0  9999";
const std::string kLine2 = "2 50466  98.6123 250.4567 0009123 101.2345 258.9876 14.33456789 25127";
constexpr double kDay = 86400000;

// Parses the same text that SetUp() writes to disk, so expected values and the program's own start
// from identical elements.
orbit::ElementHistory History() {
    std::vector<std::string> problems;
    orbit::ElementHistory history =
        orbit::ElementHistory::FromSets(orbit::ReadElementSets(kLine1 + "\n" + kLine2 + "\n").sets,
                                        orbit::kXw3CatalogNumber, problems);
    EXPECT_FALSE(history.empty());
    return history;
}

// Rounded to whole milliseconds because records and the clock hold integers: a time built from it
// by adding whole milliseconds passes through receiveAt() unchanged.
double Epoch() {
    return std::round(History().tracks().at(0).elements().epochUtcMs);
}

// The reference for every sunlight check: one instant is tested directly against the Earth's
// shadow, with no search for edges.
bool SunlitAt(const orbit::ElementHistory& history, double t) {
    return orbit::IsSunlit(history.nearest(t).teme(t).positionKm,
                           orbit::SunPositionKm(orbit::JulianDateOfUtcMs(t)));
}

class AnalysisOrbit : public ::testing::Test {
protected:
    // The element file must be in place before a test loads its orbit or opens the window. The
    // QFile closes on leaving this function, which flushes the text to disk.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("home/.local/share/orvanta/tle")));
        QFile history(dir_.filePath("home/.local/share/orvanta/tle/50466.tle"));
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        history.write(QByteArray::fromStdString(kLine1 + "\n" + kLine2 + "\n"));
        clock_.ms = static_cast<std::int64_t>(Epoch());
    }
    Environment environment() const {
        return test::HomeEnvironment(dir_.filePath("home"));
    }
    // The environment takes the addresses of the fixture's dialogs and clock, and the settings
    // file lies in the temporary folder, so nothing carries over from one test to the next.
    void open(const QByteArray& conf) {
        WindowEnvironment env = test::ProgramIn(dir_.path(), conf);
        env.dialogs = &dialogs_;
        env.clock = &clock_;
        env.analysisSettings = dir_.filePath("settings.ini");
        window_ = std::make_unique<MainWindow>(state_, env);
    }
    // Appends one record and publishes it once its time is set. Passing nullopt makes a record
    // without a time.
    void receiveAt(std::optional<double> utcMs) {
        TelemetryRecord* r = state_.store.append();
        r->RxUtcMs = utcMs ? std::optional(std::llround(*utcMs)) : std::nullopt;
        state_.store.publish();
    }

    test::FakeClock clock_;
    QTemporaryDir dir_;
    test::ScriptedDialogs dialogs_;
    SharedState state_;
    // Declared last so that it is destroyed first, while the state, dialogs and clock it was given
    // still exist.
    std::unique_ptr<MainWindow> window_;
};

TEST_F(AnalysisOrbit, EclipsesOverADayAgreeWithTheShadowAtEveryMinute) {
    Config config;
    const StationOrbit orbit = StationOrbit::Load(config, environment());
    ASSERT_TRUE(orbit.hasElements());
    const orbit::ElementHistory history = History();
    const double from = Epoch() + 1234567;
    const auto spans = orbit.eclipses(from, from + kDay, 1000);
    // A sun-synchronous orbit at this season is shadowed on every revolution: some 14 a day.
    ASSERT_GE(spans.size(), 13u);
    // At 14.33 revolutions a day, one shadow each, even shadows cut by the day's ends keep the
    // count within 16. Shadows wrongly split in two would roughly double it.
    ASSERT_LE(spans.size(), 16u);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto [a, b] = spans[i];
        EXPECT_LT(a, b);
        EXPECT_GE(a, from);
        EXPECT_LE(b, from + kDay);
        // The strict comparison demands spans in time order that neither overlap nor touch.
        if (i > 0) {
            EXPECT_GT(a, spans[i - 1].second);
        }
        // Each edge to within the resolution, unless the day's own ends cut the shadow.
        if (a > from) {
            // Light one second before the edge and dark one second after pins the true edge
            // between them.
            EXPECT_TRUE(SunlitAt(history, a - 1000)) << i;
            EXPECT_FALSE(SunlitAt(history, a + 1000)) << i;
        }
        if (b < from + kDay) {
            EXPECT_FALSE(SunlitAt(history, b - 1000)) << i;
            EXPECT_TRUE(SunlitAt(history, b + 1000)) << i;
        }
    }
    // The extra 777 ms moves each sample to another point within its minute; a day gives some
    // 1,400 samples.
    for (double t = from; t < from + kDay; t += 60000 + 777) {
        const bool inSpan = std::any_of(spans.begin(), spans.end(), [&](const auto& s) {
            return t >= s.first && t <= s.second;
        });
        ASSERT_EQ(inSpan, !SunlitAt(history, t)) << "at " << t - from << " ms";
    }
}

TEST_F(AnalysisOrbit, TheChartShadesTheEclipsesAndMarksThePassesOfItsView) {
    open("LATITUDE=78.2232\nLONGITUDE=15.6267\nALTITUDE=450\n");
    const double from = Epoch() + 3600000;
    // Records at both ends make the data span exactly the day that the view is set to.
    receiveAt(from);
    receiveAt(from + kDay);
    AnalysisWindow* analysis = window_->analysis();
    analysis->show();
    analysis->chart()->setView(std::llround(from), std::llround(from + kDay));
    // The bands are not expected at once after setView(), so the event loop runs for up to five
    // seconds. Index 0 holds the eclipses and index 1 the passes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->chart()->bands().size() == 2; }, 5000));
    const auto& bands = analysis->chart()->bands();
    const orbit::ElementHistory history = History();
    const auto& eclipses = bands[0].spans;
    ASSERT_FALSE(eclipses.empty());
    for (double t = from; t < from + kDay; t += 60000 + 777) {
        const bool inSpan = std::any_of(eclipses.begin(), eclipses.end(), [&](const auto& s) {
            return t >= s.first && t <= s.second;
        });
        ASSERT_EQ(inSpan, !SunlitAt(history, t)) << "at " << t - from << " ms";
    }
    // Beyond the Arctic circle every revolution is in view: every pass of the view is marked.
    const orbit::GroundStation station(78.2232, 15.6267, 450);
    const std::vector<orbit::Pass> passes = orbit::FindPasses(history, station, from, from + kDay);
    ASSERT_GE(passes.size(), 10u);
    for (const orbit::Pass& p : passes) {
        // A pass counts as marked only if one span matches both its rise and its set to within a
        // millisecond.
        const bool marked = std::any_of(bands[1].spans.begin(), bands[1].spans.end(), [&](auto s) {
            return std::fabs(s.first - p.aosUtcMs) < 1 && std::fabs(s.second - p.losUtcMs) < 1;
        });
        EXPECT_TRUE(marked) << "pass rising " << p.aosUtcMs - from << " ms into the view";
    }
    // A view of months shows none: a mission's eclipses would only grey it all.
    analysis->chart()->setView(std::llround(from), std::llround(from + 60 * kDay));
    EXPECT_TRUE(QTest::qWaitFor([&] { return analysis->chart()->bands().empty(); }, 5000));
}

TEST_F(AnalysisOrbit, TheOrbitChannelsHoldEachTimedRowsValuesFromTheOrbit) {
    open("LOCATOR=JN58td\nALTITUDE=520\nDOWNLINK_HZ=145800000\n");
    // The centre of the locator square JN58td. Longitude is 0 + 10 + 19/12 + 1/24 = 11.625, and
    // latitude is 40 + 8 + 3/24 + 1/48 = 48.1458333.
    const orbit::GroundStation station(48.1458333333, 11.625, 520);
    const orbit::ElementHistory history = History();
    // Some of the first day's times, one at a pass and one a record without any time.
    std::vector<double> times = {Epoch() + 60000, Epoch() + 5 * 3600000 + 321, Epoch() + kDay};
    const std::vector<orbit::Pass> passes =
        orbit::FindPasses(history, station, Epoch(), Epoch() + kDay);
    ASSERT_FALSE(passes.empty());
    // Rounded as receiveAt() will store it, so that the exact search for this time further down
    // finds it.
    times.push_back(std::round(passes[0].tcaUtcMs));
    // Rows are compared with this list by index, and the pass may fall anywhere among the other
    // times.
    std::sort(times.begin(), times.end());
    for (const double t : times) {
        receiveAt(t);
    }
    receiveAt(std::nullopt);
    AnalysisWindow* analysis = window_->analysis();
    for (int ch = kSunlitChannel; ch < kOrbitChannelEnd; ++ch) {
        analysis->setTicked(ch, true);
    }
    // One more row after the columns were made is given its values too.
    times.push_back(Epoch() + 2 * kDay);
    receiveAt(times.back());
    analysis->mainRecordsAppended();
    // Six records went in but five rows are expected: the one without a time takes no row, so the
    // record added after it is row 4.
    ASSERT_EQ(analysis->timeline().size(), times.size());
    for (std::size_t row = 0; row < times.size(); ++row) {
        SCOPED_TRACE(row);
        const double t = times[row];
        const orbit::OrbitFields f = history.nearest(t).fields(t, station, 145800000);
        EXPECT_EQ(analysis->column(kSunlitChannel)[row], SunlitAt(history, t) ? 1 : 0);
        EXPECT_NEAR(analysis->column(kElevationChannel)[row], f.look.elevationDeg, 1e-3);
        EXPECT_NEAR(analysis->column(kRangeChannel)[row], f.look.rangeKm, 0.01);
        EXPECT_NEAR(analysis->column(kDopplerChannel)[row], f.dopplerHz, 1);
    }
    // A check that does not lean on fields(): at the closest approach of a pass the satellite must
    // stand above the horizon.
    EXPECT_GT(
        analysis->column(kElevationChannel)[static_cast<std::size_t>(
            std::find(times.begin(), times.end(), std::round(passes[0].tcaUtcMs)) - times.begin())],
        0);
    analysis->chart()->redrawNow();
    EXPECT_EQ(analysis->chart()->drawnLines().size(), 4u);
}

TEST_F(AnalysisOrbit, WithoutAStationOnlySunlightHasValues) {
    open("");
    receiveAt(Epoch() + 600000);
    AnalysisWindow* analysis = window_->analysis();
    EXPECT_EQ(analysis->column(kSunlitChannel)[0], SunlitAt(History(), Epoch() + 600000) ? 1 : 0);
    // The values must be NaN and not 0, since 0 is a real reading for elevation or Doppler.
    for (const int ch : {kElevationChannel, kRangeChannel, kDopplerChannel}) {
        EXPECT_TRUE(std::isnan(analysis->column(ch)[0])) << ch;
    }
    // Those are not offered then, and say why; sunlight is.
    const auto item = [&](int ch) {
        // Searches every level of the tree; value(0) gives a null pointer when nothing matches,
        // hence the ASSERT_NE before each use.
        return analysis->Channels1->findItems(AnalysisChart::SeriesName(ch),
                                              Qt::MatchExactly | Qt::MatchRecursive)
            .value(0);
    };
    ASSERT_NE(item(kSunlitChannel), nullptr);
    EXPECT_FALSE(item(kSunlitChannel)->isDisabled());
    for (const int ch : {kElevationChannel, kRangeChannel, kDopplerChannel}) {
        ASSERT_NE(item(ch), nullptr);
        EXPECT_TRUE(item(ch)->isDisabled()) << ch;
        EXPECT_TRUE(item(ch)->toolTip(0).contains("needs the station")) << ch;
    }
}

// Station and elements are both absent here, and the tooltip must name the elements, even for the
// channels that also need a station.
TEST(AnalysisOrbitChannels, WithoutElementsNoneIsOffered) {
    SharedState state;
    QTemporaryDir dir;
    AnalysisWindow window(state, nullptr, dir.filePath("a.ini"));
    for (const int ch : {kSunlitChannel, kElevationChannel, kRangeChannel, kDopplerChannel}) {
        QTreeWidgetItem* item = window.Channels1
                                    ->findItems(AnalysisChart::SeriesName(ch),
                                                Qt::MatchExactly | Qt::MatchRecursive)
                                    .value(0);
        ASSERT_NE(item, nullptr) << ch;
        EXPECT_TRUE(item->isDisabled()) << ch;
        EXPECT_TRUE(item->toolTip(0).contains("needs an element set")) << ch;
    }
}

// The window has no elements here either, so this also shows that channels which cannot be ticked
// are still listed.
TEST(AnalysisOrbitChannels, AreOfferedByNameAndUnit) {
    const struct {
        int channel;
        const char* name;
    } cases[] = {{kSunlitChannel, "Sunlit"},
                 {kElevationChannel, "Elevation [deg]"},
                 {kRangeChannel, "Range [km]"},
                 {kDopplerChannel, "Doppler [Hz]"}};
    SharedState state;
    QTemporaryDir dir;
    AnalysisWindow window(state, nullptr, dir.filePath("a.ini"));
    for (const auto& c : cases) {
        EXPECT_EQ(AnalysisChart::SeriesName(c.channel), c.name);
        EXPECT_FALSE(
            window.Channels1->findItems(c.name, Qt::MatchExactly | Qt::MatchRecursive).isEmpty())
            << c.name;
    }
}

} // namespace
} // namespace orvanta

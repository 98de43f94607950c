/*
 * Drives a real MainWindow through its next-pass line, its element update and its sky plot, and
 * compares what it shows with passes and look angles computed directly from src/orbit. Both sides
 * start from the same two element lines and the same station, so an exact match is expected
 * wherever rounding allows. Each test puts the element history on disk, opens the window with a
 * conf.ini, then moves the fake clock, triggers an action or appends records to the shared store.
 * The last test needs no window and checks the plot's projection alone.
 */
#include "orbit/element_sets.h"
#include "orbit/passes.h"
#include "orbit/track.h"
#include "support/celestrak_stand_in.h"
#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/home_environment.h"
#include "support/qt_print.h"
#include "window/main_window.h"
#include "window/messages_window.h"
#include "window/program_folder.h"
#include "window/scripted_dialogs.h"
#include "window/sky_plot_window.h"
#include "window/station_orbit.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace orvanta {
namespace {

// A set of XW-3's kind of orbit: sun-synchronous at about 770 km.
const std::string kName = "CAS-9 (XW-3)";
// The last digit is the line's checksum: its other digits plus one for each minus sign, modulo 10.
// Here they add up to 119, hence 9, so changing any digit means working it out again. The epoch
// field is day 300.51234567 of the year, about 12:17:46 UTC on that day.
const std::string kLine1 = "1 50466U 21131B   26300.51234567  .00000612  00000-0  10012-3 0  9999";
// Its digits add up to 217, hence the checksum 7. At 14.33 revolutions a day one orbit takes about
// 100 minutes, which is why a search of 24 or 48 hours finds passes over one station.
const std::string kLine2 = "2 50466  98.6123 250.4567 0009123 101.2345 258.9876 14.33456789 25127";

// Must agree with kMunichConf: the window reads the station from there, while the expected passes
// use these numbers, and some comparisons allow only 1e-9 degrees.
constexpr double kMunichLatitude = 48.1486;
constexpr double kMunichLongitude = 11.568;

// The altitude of 520 is repeated as a literal in MunichPasses and in the sky plot test; change
// all three together.
const QByteArray kMunichConf = "LATITUDE=48.1486\nLONGITUDE=11.568\nALTITUDE=520\n";

// Built from the constants and not from the file the window reads, so the expected values do not
// depend on the window's own loading. EXPECT is used because an ASSERT cannot return from a
// function with a result.
orbit::ElementHistory History() {
    std::vector<std::string> problems;
    orbit::ElementHistory history =
        orbit::ElementHistory::FromSets(orbit::ReadElementSets(kLine1 + "\n" + kLine2 + "\n").sets,
                                        orbit::kXw3CatalogNumber, problems);
    EXPECT_FALSE(history.empty());
    return history;
}

// Four hours after the set's epoch.
std::int64_t Now() {
    // The epoch is rounded to whole milliseconds because the fake clock counts in them; at(0)
    // throws if the history is empty.
    return std::llround(History().tracks().at(0).elements().epochUtcMs) + 4 * 3600000;
}

// The passes as src/orbit finds them for the station of kMunichConf.
std::vector<orbit::Pass> MunichPasses(double fromMs, double hours) {
    const orbit::GroundStation station(kMunichLatitude, kMunichLongitude, 520);
    return orbit::FindPasses(History(), station, fromMs, fromMs + hours * 3600000);
}

// The next pass's line as the user reads it: local time of the fake clock (UTC + 10 h).
QString LocalClock(double utcMs) {
    // The ten hours are added by hand and the sum is formatted as UTC, so the machine's own time
    // zone has no influence. A rise at 20:30:00 UTC reads 06:30:00.
    return QDateTime::fromMSecsSinceEpoch(std::llround(utcMs) + 600 * 60000, Qt::UTC)
        .toString("HH:mm:ss");
}

// Every test gets a fresh fixture. window_ is declared last and so destroyed first, while the
// clock, the dialogs, the state and the folder it was given still exist.
class OrbitWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        clock_.ms = Now();
    }

    // May be called again within a test, as conf.ini is then written anew. The callers reset
    // window_ first, because make_unique would otherwise build the second window on state_ while
    // the first is still alive.
    void open(const QByteArray& conf) {
        WindowEnvironment env = test::ProgramIn(dir_.path(), conf);
        env.dialogs = &dialogs_;
        env.clock = &clock_;
        env.analysisSettings = dir_.filePath("settings.ini");
        window_ = std::make_unique<MainWindow>(state_, env);
        window_->show();
    }
    QString historyPath() const { return dir_.filePath("home/.local/share/orvanta/tle/50466.tle"); }
    // Replaces the file's content. The QFile closes at the end of the function, so the text is on
    // disk before open() builds the window.
    void writeHistory(const std::string& text) {
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("home/.local/share/orvanta/tle")));
        QFile file(historyPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(text));
    }
    QString nextPass() const { return window_->findChild<QLabel*>("NextPass")->text(); }
    QString status() const { return window_->findChild<QLineEdit*>("Text4")->toolTip(); }
    // The time is set before publish(), so a reader never sees the record without it. The cast
    // drops fractions of a millisecond, so times compared exactly later have to be whole ones.
    void receiveAt(double utcMs) {
        TelemetryRecord* r = state_.store.append();
        r->RxUtcMs = static_cast<std::int64_t>(utcMs);
        state_.store.publish();
    }

    test::FakeClock clock_;
    QTemporaryDir dir_;
    test::ScriptedDialogs dialogs_;
    SharedState state_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(OrbitWindow, TheNextPassShowsItsLocalRiseItsCountdownAndItsHighestElevation) {
    writeHistory(kName + "\n" + kLine1 + "\n" + kLine2 + "\n");
    open(kMunichConf);
    const std::vector<orbit::Pass> passes = MunichPasses(static_cast<double>(Now()), 48);
    // The second pass is needed at the end, when the first one is over.
    ASSERT_GE(passes.size(), 2u);
    // A pass under way at that time would be the one shown; the set's reference time is clear of
    // any.
    ASSERT_GT(passes[0].aosUtcMs, static_cast<double>(Now()));
    const orbit::Pass& next = passes[0];
    // Rounds up to whole seconds and shows hours only from 3600 s on. 3725400 ms becomes 3726 s
    // and reads 1:02:06; 65000 ms reads 1:05; 3599200 ms rounds up to 1:00:00.
    const auto countdown = [](double ms) {
        const auto s = static_cast<long long>(std::ceil(ms / 1000));
        return s >= 3600 ? QString("%1:%2:%3")
                               .arg(s / 3600)
                               .arg(s / 60 % 60, 2, 10, QChar('0'))
                               .arg(s % 60, 2, 10, QChar('0'))
                         : QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
    };
    const QString elevation = QString::number(next.maxElevationDeg, 'f', 1);
    EXPECT_EQ(nextPass(), "Next pass: " + LocalClock(next.aosUtcMs) + " (in " +
                              countdown(next.aosUtcMs - static_cast<double>(Now())) +
                              "), max. elevation " + elevation + "°");

    // The countdown follows the clock once a second.
    clock_.ms += 1000;
    const QString later = "Next pass: " + LocalClock(next.aosUtcMs) + " (in " +
                          countdown(next.aosUtcMs - static_cast<double>(clock_.ms)) +
                          "), max. elevation " + elevation + "°";
    // Nothing calls showNextPass() here: the wait runs the event loop, so the window has to
    // refresh the line by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return nextPass() == later; }, 3000))
        << nextPass().toStdString();

    // Inside the pass it counts down to the set, and after it the next pass follows.
    clock_.ms = std::llround(next.tcaUtcMs);
    window_->showNextPass();
    EXPECT_EQ(nextPass(), "Pass now: until " + LocalClock(next.losUtcMs) + " (" +
                              countdown(next.losUtcMs - next.tcaUtcMs) + " left), max. elevation " +
                              elevation + "°");
    // One millisecond past the rounded set is later than the set whichever way the rounding went,
    // so the pass is over.
    clock_.ms = std::llround(next.losUtcMs) + 1;
    window_->showNextPass();
    EXPECT_TRUE(nextPass().startsWith("Next pass: " + LocalClock(passes[1].aosUtcMs) + " (in "))
        << nextPass().toStdString();
}

TEST_F(OrbitWindow, WithoutStationOrElementSetTheLineSaysWhichIsMissing) {
    const struct {
        const char* name;
        QByteArray conf;
        bool history;
        const char* text;
        const char* toolTipPart;
    } cases[] = {
        {"no station", "", true, "Next pass: no station in conf.ini", "LOCATOR"},
        {"no element set", kMunichConf, false, "Next pass: no element set",
         "Update orbital elements"},
        {"neither", "", false, "Next pass: no station, no element set", "no element set"},
        {"another satellite's set only", "LOCATOR=JN58td\n", true, "Next pass: no element set",
         "no element set of NORAD 50466"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the history a former case wrote; otherwise the cases without one would still
        // find it.
        QDir(dir_.filePath("home")).removeRecursively();
        if (c.history) {
            std::string line1 = kLine1;
            std::string line2 = kLine2;
            if (std::string_view(c.name) == "another satellite's set only") {
                // Another catalog number, its checksums made good again.
                line1.replace(2, 5, "12345");
                line2.replace(2, 5, "12345");
                // Swapping 50466 for 12345 lowers the digit sum by 6: 119 becomes 113 and 217
                // becomes 211, so the lines now end in 3 and 1. The file keeps the name 50466.tle,
                // so only the number inside the set gives it away.
                line1.back() = static_cast<char>('0' + orbit::ElementLineChecksum(line1));
                line2.back() = static_cast<char>('0' + orbit::ElementLineChecksum(line2));
            }
            writeHistory(line1 + "\n" + line2 + "\n");
        }
        open(c.conf);
        EXPECT_EQ(nextPass(), c.text);
        EXPECT_TRUE(window_->findChild<QLabel*>("NextPass")->toolTip().contains(c.toolTipPart))
            << window_->findChild<QLabel*>("NextPass")->toolTip().toStdString();
        window_.reset();
    }
}

TEST_F(OrbitWindow, UpdateOrbitalElementsTakesANewSetAndLeavesTheHistoryAloneOtherwise) {
    test::CelestrakStandIn celestrak;
    celestrak.sets[orbit::kXw3CatalogNumber] = kName + "\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n";
    ASSERT_TRUE(celestrak.listen());
    const struct {
        const char* name;
        std::string url;
        const char* said;
        bool taken;
    } cases[] = {
        {"the satellite's set", celestrak.url(orbit::kXw3CatalogNumber), "added to", true},
        {"an unknown number", celestrak.url(12345), "the element history is unchanged", false},
        {"a page that is not there", celestrak.urlOf("/nothing"),
         "the element history is unchanged", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir_.filePath("home")).removeRecursively();
        open(kMunichConf + "TLE_URL=" + QByteArray::fromStdString(c.url) + "\n");
        ASSERT_EQ(nextPass(), "Next pass: no element set");
        QAction* update = window_->findChild<QAction*>("MnuUpdateElements");
        ASSERT_NE(update, nullptr);
        EXPECT_EQ(update->text().remove('&'), "Update orbital elements");
        update->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return status().contains(c.said); }, 10000))
            << status().toStdString();
        EXPECT_TRUE(window_->messages().lines().join("\n").contains(c.said));
        EXPECT_EQ(QFile::exists(historyPath()), c.taken);
        // Compares two truth values: the line must still complain exactly when no set was taken,
        // so a new set has to show without reopening the window.
        EXPECT_EQ(nextPass().startsWith("Next pass: no element set"), !c.taken)
            << nextPass().toStdString();
        if (c.taken) {
            QFile file(historyPath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains(QByteArray::fromStdString(kLine2)));
            // The same epoch again adds nothing.
            update->trigger();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return status().contains("has this epoch already"); }, 10000))
                << status().toStdString();
        }
        window_.reset();
    }
}

TEST_F(OrbitWindow, TheSkyPlotTracksThePassAndMarksTheFramesReceivedOnIt) {
    writeHistory(kLine1 + "\n" + kLine2 + "\n");
    open(kMunichConf);
    const orbit::Pass pass = MunichPasses(static_cast<double>(Now()), 24).at(0);
    // Two frames on the pass, one a minute before it and one a minute after it, at whole
    // milliseconds as records hold them.
    const double onPass[] = {std::round(pass.aosUtcMs) + 30000, std::round(pass.tcaUtcMs) + 12345};
    // The first and last of the four records lie a minute outside the pass and must not be marked.
    receiveAt(pass.aosUtcMs - 60000);
    receiveAt(onPass[0]);
    receiveAt(onPass[1]);
    receiveAt(pass.losUtcMs + 60000);

    QAction* show = window_->findChild<QAction*>("MnuSkyPlot");
    ASSERT_NE(show, nullptr);
    show->trigger();
    SkyPlotWindow* sky = window_->skyPlot();
    ASSERT_TRUE(sky->isVisible());
    const std::optional<SkyPass>& shown = sky->plot()->pass();
    ASSERT_TRUE(shown.has_value());
    EXPECT_DOUBLE_EQ(shown->pass.aosUtcMs, pass.aosUtcMs);

    const orbit::ElementHistory history = History();
    const orbit::GroundStation station(kMunichLatitude, kMunichLongitude, 520);
    // The look angles are worked out independently of the plot, at the very time each point
    // carries. With a single set in the history, nearest() has only that one to choose.
    const auto lookAt = [&](double t) {
        return history.nearest(t).fields(t, station, orbit::kDefaultDownlinkHz).look;
    };
    ASSERT_GE(shown->track.size(), 10u);
    EXPECT_DOUBLE_EQ(shown->track.front().utcMs, pass.aosUtcMs);
    EXPECT_DOUBLE_EQ(shown->track.back().utcMs, pass.losUtcMs);
    double highest = -90;
    for (const SkyPoint& p : shown->track) {
        EXPECT_NEAR(p.elevationDeg, lookAt(p.utcMs).elevationDeg, 1e-9);
        EXPECT_NEAR(p.azimuthDeg, lookAt(p.utcMs).azimuthDeg, 1e-9);
        // Rise and set lie on the horizon, where the computed elevation may fall a hair below
        // zero.
        EXPECT_GT(p.elevationDeg, -0.01);
        highest = std::max(highest, p.elevationDeg);
    }
    // The track is a row of samples, so its highest point may lie beside the true maximum; hence
    // the half degree.
    EXPECT_NEAR(highest, pass.maxElevationDeg, 0.5);
    EXPECT_NEAR(shown->track.front().azimuthDeg, pass.aosAzimuthDeg, 0.01);

    ASSERT_EQ(shown->frames.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(shown->frames[i].utcMs, onPass[i]);
        EXPECT_NEAR(shown->frames[i].azimuthDeg, lookAt(onPass[i]).azimuthDeg, 1e-9);
        EXPECT_NEAR(shown->frames[i].elevationDeg, lookAt(onPass[i]).elevationDeg, 1e-9);
    }
    // A frame arriving now joins the marks.
    receiveAt(pass.tcaUtcMs + 60000);
    // Neither the action nor the event loop runs in between, so the new record must count as soon
    // as the plot is asked.
    EXPECT_EQ(sky->plot()->pass()->frames.size(), 3u);
    EXPECT_TRUE(sky->captionText().contains("3 frames")) << sky->captionText().toStdString();
}

TEST(SkyPlotPoint, NorthIsUpEastRightAndTheZenithInTheMiddle) {
    // The centre is (110, 120) and the radius 100. Distance from the centre grows evenly as
    // elevation falls: 45 degrees gives 50, so south lands at y = 170; 60 degrees gives 33.3, so
    // west lands at x = 76.7. Below the horizon the distance stays at 100.
    const QRectF square(10, 20, 200, 200);
    const struct {
        const char* name;
        double azimuth;
        double elevation;
        QPointF at;
    } cases[] = {
        {"zenith", 123, 90, {110, 120}},
        {"north on the horizon", 0, 0, {110, 20}},
        {"east on the horizon", 90, 0, {210, 120}},
        {"south at 45 degrees", 180, 45, {110, 170}},
        {"west at 60 degrees", 270, 60, {110 - 100.0 / 3, 120}},
        {"below the horizon on the rim", 90, -5, {210, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF p = SkyPlotPoint(c.azimuth, c.elevation, square);
        EXPECT_NEAR(p.x(), c.at.x(), 1e-9);
        EXPECT_NEAR(p.y(), c.at.y(), 1e-9);
    }
}

} // namespace
} // namespace orvanta

/*
 * Drives a real main window between local servers: a TCP server plays the TNC that supplies KISS
 * frames, and an HTTP server takes the SatNOGS uploads. A test usually writes a conf.ini text,
 * opens the window, ticks the live checkbox, accepts the connection and writes frames into it. The
 * frames pass through the day log on disk to the uploader, and results are read back from the HTTP
 * server, the indicator label and the status line. The servers must listen before the
 * configuration is composed, because it carries their ports. Other tests cover refused
 * configurations, the one-sender rule for a log folder, clean exit and the label layout.
 */
#include "window/main_window.h"

#include "intake/kiss_log.h"
#include "intake/live_session.h"
#include "uplink/sids_day_logs.h"
#include "uplink/sids_request.h"
#include "uplink/sids_uploader.h"

#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/fake_influx.h"
#include "support/home_environment.h"
#include "support/http_stand_in.h"
#include "support/locales.h"
#include "support/qt_print.h"
#include "support/sids_frames.h"
#include "window/program_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string_view>
#include <utility>

namespace orvanta {
namespace {

using test::Bytes;

// Everything a window touches lives in members of the fixture, so each test gets its own folder,
// ports, clock and state.
class SidsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(http_.listen());
        // No port is given, so the system picks a free one; station() asks for it afterwards.
        ASSERT_TRUE(kiss_.listen(QHostAddress::LocalHost));
    }
    // Callsign and locator are in lower case on purpose: the tests expect PA3XYZ in what is sent.
    // The text ends in a newline, so a test can append further keys directly.
    QByteArray station() const {
        return "SIDS=YES\nCALLSIGN=pa3xyz\nLOCATOR=jo21qa\nSIDS_URL=" + http_.url().toEncoded() +
               "\nTCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(kiss_.serverPort()) + "\n";
    }
    // May be called repeatedly in one test. The new window is fully built before the assignment
    // destroys the old one, so both exist for a moment unless window_ was reset first.
    void open(const QByteArray& conf) {
        WindowEnvironment env = test::ProgramIn(dir_.path(), conf);
        env.clock = &clock_;
        window_ = std::make_unique<MainWindow>(state_, env);
        window_->show();
    }
    QLabel* indicator() const { return window_->findChild<QLabel*>("LabelSids"); }
    // The whole status text; the line itself may elide it.
    QString status() const { return window_->findChild<QLineEdit*>("Text4")->toolTip(); }
    // Where the logs go when conf.ini has no LOG_PATH. It lies below dir_, so it vanishes with the
    // test.
    QString defaultLogs() const { return dir_.filePath("home/.local/share/orvanta/logs"); }

    QTemporaryDir dir_;
    test::HttpStandIn http_;
    QTcpServer kiss_;
    test::FakeClock clock_;
    SharedState state_;
    // Declared last and so destroyed first: the window was given state_ and a pointer to clock_,
    // which must outlive it.
    std::unique_ptr<MainWindow> window_;
};

TEST_F(SidsWindow, LiveFramesOfTheSatelliteReachTheServerOnceAndTheIndicatorCountsThem) {
    open(station());
    ASSERT_NE(indicator(), nullptr);
    EXPECT_EQ(indicator()->text(), "SatNOGS: 0 sent, 0 waiting, 0 set aside");
    // Ticking the box makes the window connect to TCP_SERVER, here kiss_; without it no frame
    // would arrive.
    window_->findChild<QCheckBox*>("Check5")->click();
    ASSERT_TRUE(kiss_.waitForNewConnection(5000));
    // Qt makes the socket a child of kiss_. Deleting it earlier through this pointer is fine, as a
    // destroyed child leaves its parent.
    std::unique_ptr<QTcpSocket> peer(kiss_.nextPendingConnection());
    // Only these two are expected at the server. The N0CALL frame sent between them must not be
    // counted, so three frames in give "2 sent".
    const std::vector<Bytes> ours = {test::Xw3Beacon(1), test::Ax25Frame("CAS9", "CQ", 40, 2)};
    const Bytes stream = test::Concat({test::KissFrame(ours[0]),
                                       test::KissFrame(test::Ax25Frame("N0CALL", "CQ", 40)),
                                       test::KissFrame(ours[1])});
    peer->write(reinterpret_cast<const char*>(stream.data()), static_cast<qint64>(stream.size()));
    peer->flush();
    // The result is ignored because the assertion after it repeats the condition and, on a
    // timeout, prints the text that was really there.
    test::WaitFor(
        [&] { return indicator()->text() == QString("SatNOGS: 2 sent, 0 waiting, 0 set aside"); },
        10000);
    ASSERT_EQ(indicator()->text(), QString("SatNOGS: 2 sent, 0 waiting, 0 set aside"));
    ASSERT_EQ(http_.stored.size(), 2u);
    // The record of what was sent lies beside the logs, not beside the program.
    const QString log =
        QDir(defaultLogs()).filePath(QString::fromStdString(DayLogFileName(clock_.ms)));
    // The cursor rests on the last byte of the log, not behind it: for a log of 500 bytes it is
    // 499. The file name comes from the same fake clock that the window uses.
    EXPECT_EQ(ReadSidsCursor(log).offset(), QFileInfo(log).size() - 1);
    // Hidden is needed because names such as .sids.lock begin with a dot. The listing does not
    // descend, so the files in the log folder below do not count.
    EXPECT_TRUE(
        QDir(dir_.path()).entryList({"*.sids*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // The ampersands on both sides pin the whole frame; a truncated or lengthened one would
        // not match.
        EXPECT_TRUE(http_.stored[i].contains(
            "&frame=" + QByteArray::fromStdString(UpperHex(ours[i])) + "&"));
        EXPECT_TRUE(http_.stored[i].startsWith("noradID=50466&source=PA3XYZ&"));
    }

    // A mistyped path: the indicator shows the error, the tool tip all of it.
    http_.answer = [](const test::HttpRequest&, int) {
        return test::HttpAnswer{404, {}, "{}", test::HttpAnswer::Kind::Whole};
    };
    const Bytes next = test::KissFrame(test::Xw3Beacon(3));
    peer->write(reinterpret_cast<const char*>(next.data()), static_cast<qint64>(next.size()));
    peer->flush();
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return indicator()->toolTip().contains(": HTTP 404 from " + http_.url().toString());
        },
        10000));
    // Which frame: its reception time, as it was sent.
    EXPECT_TRUE(indicator()->toolTip().startsWith("SatNOGS: the frame of 20"))
        << indicator()->toolTip().toStdString();
    EXPECT_TRUE(indicator()->toolTip().endsWith("; sending stopped, trying again in 600 s"));
    // A 404 leaves the frame waiting for the next attempt; it is neither dropped nor counted as
    // sent.
    EXPECT_EQ(window_->sids()->waitingFrames(), 1);
    EXPECT_TRUE(status().startsWith("SatNOGS: the frame of ") && status().contains("HTTP 404"))
        << status().toStdString();
}

// Dutch writes a decimal comma. Coordinates formatted by the user's locale would reach the server
// as 5,37500E, so the request must keep the point.
TEST_F(SidsWindow, ADutchStationSharesWhatTheDbTakes) {
    test::LocaleFolder locales;
    if (!locales.build("nl_NL", "nl_NL.UTF-8")) {
        GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
    }
    const test::LocaleScope scope(locales);
    // setlocale() returns null and changes nothing when the locale cannot be loaded; the test
    // would then run with a decimal point and prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "nl_NL.UTF-8"), nullptr);
    // The window takes the user's locale, as the program does at start.
    open(station());
    window_->findChild<QCheckBox*>("Check5")->click();
    ASSERT_TRUE(kiss_.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(kiss_.nextPendingConnection());
    const Bytes frame = test::KissFrame(test::Xw3Beacon(1));
    peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    peer->flush();
    test::WaitFor([&] { return http_.stored.size() == std::size_t{1}; }, 10000);
    ASSERT_EQ(http_.stored.size(), std::size_t{1});
    // The centre of JO21qa. Longitude: J gives 0, 2 gives 4, q gives 16 x 5' = 1.33333, half a
    // subsquare 0.04167, together 5.37500. Latitude: O gives 50, 1 gives 1, a gives 0, half a
    // subsquare 0.02083, together 51.02083.
    EXPECT_TRUE(http_.stored[0].contains("&longitude=5.37500E&latitude=51.02083N&"))
        << http_.stored[0].toStdString();
    // Refused or repeated attempts would show here too, so the first request was the one accepted.
    EXPECT_EQ(http_.requests.size(), 1u);
}

TEST_F(SidsWindow, LiveRecordsGoToTheInfluxDbThatConfIniNames) {
    test::FakeInflux influx;
    ASSERT_TRUE(influx.start());
    open(station() + "INFLUX_URL=" + influx.url().toUtf8() + "\nINFLUX_DB=xw3\n");
    ASSERT_NE(window_->influx(), nullptr);
    window_->findChild<QCheckBox*>("Check5")->click();
    ASSERT_TRUE(kiss_.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(kiss_.nextPendingConnection());
    const Bytes stream =
        test::Concat({test::KissFrame(test::Xw3Beacon(1)), test::KissFrame(test::Xw3Beacon(2))});
    peer->write(reinterpret_cast<const char*>(stream.data()), static_cast<qint64>(stream.size()));
    peer->flush();
    // Both beacons are expected in the body of this single request, which is why the record count
    // below is 2.
    ASSERT_TRUE(test::WaitFor([&] { return influx.requests().size() == 1; }, 10000));
    const test::FakeInflux::Request& r = influx.requests()[0];
    EXPECT_TRUE(r.target.startsWith("/write?db=xw3&")) << r.target.toStdString();
    // Tagged with the station's callsign, as orvanta-decode tags them.
    EXPECT_EQ(r.body.count("xw3,station=PA3XYZ total_resets="), 2) << r.body.toStdString();
    // SatNOGS sharing goes on beside it.
    ASSERT_TRUE(test::WaitFor([&] { return http_.stored.size() == 2; }, 10000));
}

TEST_F(SidsWindow, AnInfluxDbWithoutItsDatabaseIsNamedAndNothingIsWritten) {
    open(station() + "INFLUX_URL=http://127.0.0.1:1\n");
    // Half a configuration creates no writer at all, so the address is never used.
    EXPECT_EQ(window_->influx(), nullptr);
    EXPECT_TRUE(status().contains("conf.ini: INFLUX_URL needs INFLUX_DB; nothing is written to "
                                  "InfluxDB"))
        << status().toStdString();
}

TEST_F(SidsWindow, AnIncompleteStationIsReportedByKeyAndNothingIsSent) {
    struct Case {
        QByteArray conf;
        const char* named;
    };
    const Case cases[] = {
        {"SIDS=YES\nLOCATOR=JO21\n", "CALLSIGN="},
        {"SIDS=YES\nCALLSIGN=PA3XYZ\n", "LOCATOR="},
        {"SIDS=YES\nCALLSIGN=PA3XYZ\nLATITUDE=51.1\n", "LONGITUDE="},
        {"SIDS=YES\nCALLSIGN=PA3XYZ\nLOCATOR=ZZ99\n", "conf.ini line 3: LOCATOR=ZZ99"},
        {"SIDS=YES\nCALLSIGN=" + QByteArray(46, 'A') + "\nLOCATOR=JO21\n",
         "CALLSIGN=AAAAAAAAAAAAAAAAAAAA... is longer than 45 characters, the SatNOGS DB's limit"},
    };
    for (const Case& c : cases) {
        open(c.conf);
        EXPECT_TRUE(status().contains(c.named)) << c.named << ": " << status().toStdString();
        // A null uploader means that the configuration was refused. One that exists but does not
        // send is a different state, seen when the folder is taken or missing.
        EXPECT_EQ(window_->sids(), nullptr) << c.named;
        EXPECT_EQ(indicator()->text(), "SatNOGS: not configured") << c.named;
    }
    // The DB's limit itself is taken.
    open("SIDS=YES\nCALLSIGN=" + QByteArray(45, 'A') +
         "\nLOCATOR=JO21\nSIDS_URL=" + http_.url().toEncoded() + "\n");
    ASSERT_NE(window_->sids(), nullptr);
    EXPECT_EQ(indicator()->text(), "SatNOGS: 0 sent, 0 waiting, 0 set aside");
    // Without SIDS=YES sharing is simply off: the indicator stays empty instead of saying "not
    // configured", and the status line keeps its day log text.
    open("CALLSIGN=PA3XYZ\nLOCATOR=JO21\n");
    EXPECT_EQ(window_->sids(), nullptr);
    EXPECT_EQ(indicator()->text(), "");
    EXPECT_TRUE(status().startsWith("day logs: ")) << status().toStdString();
}

TEST_F(SidsWindow, OnlyOneSessionSendsFromTheFolderThatTheWindowLogsTo) {
    // The space checks that the path survives unquoted, both in conf.ini and in the message.
    const QString mount = dir_.filePath("Radio Logs");
    ASSERT_TRUE(QDir().mkpath(mount));
    // The folder must exist before the other uploader starts, since the lock file is created
    // inside it and a missing folder is not made.
    ASSERT_TRUE(QDir().mkpath(defaultLogs()));
    struct Case {
        const char* name;
        QByteArray conf;
        QString logs;
    };
    const Case cases[] = {
        {"the default folder", station(), defaultLogs()},
        {"LOG_PATH", station() + "LOG_PATH=" + mount.toUtf8() + "\n", mount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Lives only to the end of the inner block; its destructor gives the folder back
            // before the window is opened again.
            SidsUploader other(c.logs, {{"PA3XYZ", {51.1, 4.97}}, http_.url()}, clock_);
            ASSERT_TRUE(other.startLive());
            open(c.conf);
            ASSERT_NE(window_->sids(), nullptr);
            // The uploader exists but stays idle, so two sessions cannot send the same frames
            // twice.
            EXPECT_FALSE(window_->sids()->sending());
            const QString expected =
                "SatNOGS: not sending: another session sends the frames of " + c.logs;
            EXPECT_EQ(indicator()->toolTip(), expected);
            EXPECT_EQ(status(), expected);
        }
        open(c.conf);
        EXPECT_TRUE(window_->sids()->sending()) << "the folder is free once the other has gone";
        // Closes the window so that the next case does not begin with an uploader still running.
        window_.reset();
    }
    EXPECT_TRUE(
        QDir(dir_.path()).entryList({"*.sids*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// The same window is kept throughout: its uploader starts idle for want of a folder and must begin
// by itself once the log can be written.
TEST_F(SidsWindow, ALogPathThatIsMissingAtStartIsSentFromOnceFramesReachIt) {
    const QString mount = dir_.filePath("Mount");
    open(station() + "LOG_PATH=" + mount.toUtf8() + "\n");
    ASSERT_NE(window_->sids(), nullptr);
    EXPECT_FALSE(window_->sids()->sending());
    EXPECT_TRUE(indicator()->toolTip().startsWith("SatNOGS: not sending: cannot open " + mount +
                                                  "/.sids.lock"))
        << indicator()->toolTip().toStdString();
    window_->findChild<QCheckBox*>("Check5")->click();
    ASSERT_TRUE(kiss_.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(kiss_.nextPendingConnection());
    const Bytes beacon = test::Xw3Beacon(7);
    const Bytes frame = test::KissFrame(beacon);
    peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    peer->flush();
    // This counts frames that the day log holds because it cannot write them, not frames waiting
    // for upload.
    test::WaitFor([&] { return window_->live().dayLog().waitingFrames() == std::size_t(1); }, 5000);
    ASSERT_EQ(window_->live().dayLog().waitingFrames(), std::size_t(1));
    EXPECT_FALSE(QFileInfo::exists(mount)) << "the missing folder is not made";

    ASSERT_TRUE(QDir().mkdir(mount)); // the disk is mounted at last
    window_->live().retryLog();
    test::WaitFor(
        [&] { return indicator()->text() == QString("SatNOGS: 1 sent, 0 waiting, 0 set aside"); },
        10000);
    ASSERT_EQ(indicator()->text(), QString("SatNOGS: 1 sent, 0 waiting, 0 set aside"));
    ASSERT_EQ(http_.stored.size(), 1u);
    EXPECT_TRUE(
        http_.stored[0].contains("&frame=" + QByteArray::fromStdString(UpperHex(beacon)) + "&"));
    // The lock that could not be opened at start is held in the new folder now.
    EXPECT_TRUE(QFileInfo::exists(mount + "/.sids.lock"));
}

TEST_F(SidsWindow, ExitDropsTheRequestInFlightAndFreesTheFolderForTheNextSession) {
    http_.answer = [](const test::HttpRequest&, int n) {
        // n counts requests from 0: the first is left without an answer, so the upload stays in
        // flight, and later ones get the default answer.
        return n == 0 ? test::HttpAnswer{201, {}, {}, test::HttpAnswer::Kind::Silent}
                      : test::HttpAnswer{};
    };
    open(station());
    window_->findChild<QCheckBox*>("Check5")->click();
    ASSERT_TRUE(kiss_.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(kiss_.nextPendingConnection());
    const Bytes beacon = test::Xw3Beacon(5);
    const Bytes frame = test::KissFrame(beacon);
    peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    peer->flush();
    test::WaitFor([&] { return http_.requests.size() == std::size_t(1); }, 10000);
    ASSERT_EQ(http_.requests.size(), std::size_t(1));

    window_->exitAction->trigger();
    EXPECT_EQ(window_->sids(), nullptr);
    // The window object still exists after the exit action, so a timer left running could start
    // work again.
    for (const QTimer* timer : window_->findChildren<QTimer*>()) {
        // findChildren() returns descendants only, so parent() is not null; its class tells which
        // object left the timer running.
        EXPECT_FALSE(timer->isActive()) << timer->parent()->metaObject()->className();
    }
    // Opened while window_ is still alive: the exit action itself must free the folder, not the
    // window's destructor.
    SidsUploader next(defaultLogs(), {{"PA3XYZ", {51.1, 4.97}}, http_.url()}, clock_);
    ASSERT_TRUE(next.startLive()) << next.statusText().toStdString();
    test::WaitFor([&] { return next.sentFrames() == 1; }, 10000);
    ASSERT_EQ(next.sentFrames(), 1);
    // The unanswered request stored nothing and its frame was not marked as sent, so the next
    // session sends it, once.
    ASSERT_EQ(http_.stored.size(), 1u);
    EXPECT_TRUE(
        http_.stored[0].contains("&frame=" + QByteArray::fromStdString(UpperHex(beacon)) + "&"));
}

TEST_F(SidsWindow, TheTopRowHoldsTheLongestTextOfEachLabelSideBySide) {
    // The application font is shared by the whole process and must be put back for later tests.
    const QFont kept = QApplication::font();
    for (const double points : {kept.pointSizeF(), 2 * kept.pointSizeF()}) {
        SCOPED_TRACE(points);
        QFont font = kept;
        font.setPointSizeF(points);
        // Set before open(), so that the window is laid out with this font.
        QApplication::setFont(font);
        open(station());
        // Listed from left to right, as the overlap check below relies on that order.
        const std::pair<const char*, QString> longest[] = {
            {"Label2", "Peer is closing the connection"},
            {"LabelSids", "SatNOGS: 999999 sent, 99999 waiting, 999 set aside"},
            {"Label5", "AB1CDE-15->AB1CDE-15"},
        };
        int left = 0;
        for (const auto& [name, text] : longest) {
            auto* label = window_->findChild<QLabel*>(name);
            label->setText(text);
            // No events run between setText() and this check, so width() is still the room laid
            // out beforehand, which must already suffice for the longest text.
            EXPECT_LE(label->sizeHint().width(), label->width()) << name;
            EXPECT_GE(label->x(), left) << name << " overlaps the label before it";
            // The right edge of this label is the least x for the next: one at x 10 and 200 wide
            // demands 210 or more.
            left = label->x() + label->width();
        }
        EXPECT_LE(left, window_->centralWidget()->width());
        window_.reset();
    }
    // The loop uses EXPECT only, because a failing ASSERT would return from the test before this
    // line.
    QApplication::setFont(kept);
}

} // namespace
} // namespace orvanta

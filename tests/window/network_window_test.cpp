#include "window/main_window.h"

#include "core/record_store.h"
#include "uplink/network_archive.h"
#include "window/analysis_window.h"
#include "window/date_range_dialog.h"
#include "window/messages_window.h"

#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/local_only.h"
#include "support/qt_print.h"
#include "support/sids_frames.h"
#include "support/telemetry_stand_in.h"
#include "window/program_folder.h"
#include "window/scripted_dialogs.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace orvanta {
namespace {

using test::ScriptedDialogs;
using test::TelemetryStandIn;

// Two upper-case digits per byte, so a byte of 10 gives "0A"; this is the form in which the served
// items carry their frames.
QString HexOf(const test::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toUpper();
}

// Both days count in full: a beacon half a second before midnight at the end of 2 March is
// expected, one at 00:00:00 on 3 March is not.
const DateRange kMarch1To2{QDate(2022, 3, 1), QDate(2022, 3, 2)};

// From February into March, around the two days.
std::optional<TimeSpan> MarchSpan() {
    // The span is wider than the two days on both sides, so a count over it would also show
    // records archived from outside the range.
    const auto begin = ParseNetworkTime("2022-02-27T00:00:00Z");
    const auto end = ParseNetworkTime("2022-03-05T00:00:00Z");
    if (!begin || !end) {
        return std::nullopt;
    }
    return TimeSpan{*begin, *end};
}

class NetworkWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::KeepRequestsLocal();
        ASSERT_TRUE(dir_.isValid());
        restartDb();
    }
    void restartDb() {
        db_ = std::make_unique<TelemetryStandIn>();
        ASSERT_TRUE(db_->listen());
    }

    // Every beacon the stand-in serves of the two days, by its time as the import stamps it:
    // more than a page, from two observers, and the last half second of the range.
    void serveMarch() {
        const char* observers[] = {"KB9JHU-EM69uf", "DL1ÄBC-JN58td"};
        for (int i = 0; i < 30; ++i) {
            // Steps of 55 min 7 s from 06:00 on 1 March: i = 19 falls at 23:27:13 that day, i = 20
            // at 00:22:20 on the 2nd, and i = 29 at 08:38:23. Both days therefore get beacons, and
            // each can have its own archive file.
            const QDateTime t =
                QDateTime(QDate(2022, 3, 1), QTime(6, 0), Qt::UTC).addSecs(i * 3307);
            add(t.toString("yyyy-MM-ddTHH:mm:ssZ").toLatin1(), observers[i % 2], i);
        }
        // The 31st beacon. Its expected time is cut to 23:59:59, but a range ending at exactly
        // that second would miss it.
        add("2022-03-02T23:59:59.500000Z", observers[0], 100);
        // Outside the range, without a frame, and of another satellite: never records.
        db_->add(
            test::NetworkItem("2022-02-28T23:59:59Z", observers[0], HexOf(test::Xw3Beacon(101))));
        // Together with the item before it, this sits right at the edges: one second before the
        // first day and the first instant after the last.
        db_->add(
            test::NetworkItem("2022-03-03T00:00:00Z", observers[1], HexOf(test::Xw3Beacon(102))));
        db_->add(test::NetworkItem("2022-03-01T10:00:00Z", observers[0], QJsonValue()));
        db_->add(test::NetworkItem("2022-03-01T11:00:00Z", observers[1],
                                   HexOf(test::Xw3Beacon(103)), 43017));
    }
    // Serves one beacon and notes what the import should make of it: "2022-03-01T06:00:00Z"
    // becomes "2022-03-01 06:00:00", with any fraction of a second cut off. The fixed width makes
    // text order the same as time order.
    void add(const QByteArray& timestamp, const char* observer, int seed) {
        db_->add(test::NetworkItem(timestamp, QString::fromUtf8(observer),
                                   HexOf(test::Xw3Beacon(static_cast<std::uint8_t>(seed)))));
        expected_.push_back(QString::fromLatin1(timestamp.left(19)).replace('T', ' '));
        std::sort(expected_.begin(), expected_.end());
        // The key is the beacon's index after sorting, and earlier keys are not moved. Beacons
        // must therefore be added in rising time with no two in the same second, as serveMarch()
        // does; an earlier one put in later would shift the places under the stored keys.
        observers_[expected_.indexOf(QString::fromLatin1(timestamp.left(19)).replace('T', ' '))] =
            QString::fromUtf8(observer);
    }

    // Builds a window whose files, environment, dialogs and clock all belong to the test. An empty
    // token means that source has none, which lets a test choose whether the token comes from the
    // environment, conf.ini, both or neither.
    void open(const QByteArray& environmentToken, const QByteArray& configToken = {}) {
        QByteArray conf = "SATNOGS_DB_URL=" + db_->apiUrl().toLatin1() + "\n";
        if (!configToken.isEmpty()) {
            conf += "SATNOGS_DB_TOKEN=" + configToken + "\n";
        }
        const std::map<std::string, std::string> names = {
            {"HOME", dir_.filePath("home").toStdString()},
            {"XDG_DATA_HOME", dir_.filePath("data").toStdString()},
            {"SATNOGS_DB_TOKEN", environmentToken.toStdString()}};
        WindowEnvironment env = test::ProgramIn(dir_.path(), conf);
        // The map is captured by copy, so the lookup does not depend on this function's locals. An
        // empty value is reported as unset, since the map has an entry for the token even when the
        // test gives none.
        env.environment = [names](const char* name) -> std::optional<std::string> {
            const auto it = names.find(name);
            return it == names.end() || it->second.empty() ? std::nullopt
                                                           : std::optional(it->second);
        };
        env.dialogs = &dialogs_;
        env.clock = &clock_;
        env.analysisSettings = dir_.filePath("settings.ini");
        window_ = std::make_unique<MainWindow>(state_, env);
        window_->show();
    }

    // Queues the dialog's answer before triggering the action, because the dialog is answered
    // during the trigger. With no days nothing is queued, and the dialog counts as cancelled.
    void fetch(std::optional<DateRange> days) {
        if (days) {
            dialogs_.ranges.push_back(*days);
        }
        window_->fetchNetworkAction->trigger();
    }
    void waitFetch() {
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(test::WaitFor([&] { return !window_->importing(); }, 30000));
    }

    // Each record with its time and the station that heard it.
    QStringList storedReceptions() const {
        QStringList receptions;
        // Record numbers start at 1, so the last one equals count().
        for (int n = 1; n <= state_.store.count(); ++n) {
            const TelemetryRecord& r = state_.store.record(n);
            receptions << QString::fromStdString(r.RxTime + " " + r.Station);
        }
        return receptions;
    }
    QStringList expectedReceptions() const {
        QStringList receptions;
        for (qsizetype i = 0; i < expected_.size(); ++i) {
            receptions << expected_[i] + " " + observers_.at(i);
        }
        return receptions;
    }
    QStringList storedTimes() const {
        QStringList times;
        for (int n = 1; n <= state_.store.count(); ++n) {
            times << QString::fromStdString(state_.store.record(n).RxTime);
        }
        return times;
    }
    // Follows from the XDG_DATA_HOME that open() sets to the data folder in the temporary
    // directory.
    QString archiveFolder() const { return dir_.filePath("data/orvanta/network"); }
    QStringList archiveFiles() const {
        return QDir(archiveFolder()).entryList(QDir::Files, QDir::Name);
    }
    QString said() const { return window_->messages().lines().join("\n"); }

    QTemporaryDir dir_;
    std::unique_ptr<TelemetryStandIn> db_;
    QStringList expected_;
    // By place in expected_.
    std::map<qsizetype, QString> observers_;
    ScriptedDialogs dialogs_;
    test::FakeClock clock_{1646524800000}; // 2022-03-06 00:00 UTC
    SharedState state_;
    // Declared last so that it is destroyed first: the window holds pointers to dialogs_ and
    // clock_ and works on state_, and all of them have to outlive it.
    std::unique_ptr<MainWindow> window_;
};

TEST_F(NetworkWindow, TheRangesFramesArriveInAFreshStoreOldestFirstWithTheTokenFromWhereItIs) {
    struct Case {
        const char* name;
        QByteArray environmentToken;
        QByteArray configToken;
    };
    const Case cases[] = {
        {"environment", "good-token", {}},
        {"conf.ini", {}, "good-token"},
        {"environment before conf.ini", "good-token", "wrong-token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Days already archived are imported without a request, so an archive left by the previous
        // case would keep this one from using its token at all.
        QDir(dir_.filePath("data")).removeRecursively();
        expected_.clear();
        observers_.clear();
        restartDb();
        serveMarch();
        open(c.environmentToken, c.configToken);
        // Something on view that the fetch replaces.
        ASSERT_NE(state_.store.append(), nullptr);
        fetch(kMarch1To2);
        waitFetch();

        EXPECT_EQ(storedReceptions(), expectedReceptions());
        // The beacons fill more than one page, so at least two requests are needed, and the loop
        // below checks that the later ones carry the token too.
        EXPECT_GE(db_->requests().size(), 2u);
        for (const test::HttpRequest& r : db_->requests()) {
            EXPECT_EQ(r.headers.value("authorization"), "Token good-token");
        }
        // The days fetched are in the archive, and the records are those an import of it gives.
        EXPECT_EQ(archiveFiles(),
                  QStringList({"2022-03-01_xw3_network.csv", "2022-03-02_xw3_network.csv"}));
        EXPECT_TRUE(window_->fetchNetworkAction->isEnabled());
        EXPECT_NE(said().indexOf(QString("%1 records").arg(expected_.size())), -1)
            << said().toStdString();
        // The token itself must not show up in the messages.
        EXPECT_EQ(said().indexOf("good-token"), -1);
        window_.reset();
    }
}

// A mission is more than the store holds: the archive keeps it whole for the analysis window.
TEST_F(NetworkWindow, FramesBeyondTheStoreAreInTheAnalysisWindowsNetworkArchive) {
    // Room for 5 of the 31 beacons served, so the message has to report 26 dropped.
    state_.store = RecordStore(5);
    serveMarch();
    open("good-token");
    fetch(kMarch1To2);
    waitFetch();
    EXPECT_EQ(state_.store.count(), 5);
    const auto dropped = expected_.size() - 5;
    EXPECT_NE(said().indexOf(QString("record store full: %1 beacons beyond 5 records were "
                                     "dropped; the analysis window's File > Open network "
                                     "archive shows them all")
                                 .arg(dropped)),
              -1)
        << said().toStdString();
    EXPECT_NE(said().indexOf("SatNOGS DB 2022-03-01 to 2022-03-02"), -1) << said().toStdString();

    AnalysisWindow* analysis = window_->analysis();
    analysis->MnuOpenNetworkArchive_Click();
    ASSERT_TRUE(
        test::WaitFor([&] { return !analysis->importing() && !analysis->stationsPending(); }));
    // The store's five are copies of the archive's.
    EXPECT_EQ(analysis->timeline().size(), static_cast<std::size_t>(expected_.size()));
    // The timeline takes in both the store and the archive. The five beacons found in both are
    // merged, which keeps the size at 31 instead of 36.
    EXPECT_EQ(analysis->timeline().merged(), 5u);
    QStringList stations;
    for (const auto& station : analysis->stationTable().stations) {
        stations << QString::fromStdString(station.name);
    }
    stations.sort();
    EXPECT_EQ(stations, QStringList({"DL1ÄBC-JN58td", "KB9JHU-EM69uf"}));
}

TEST_F(NetworkWindow, ARangeFetchedBeforeIsImportedWithoutAskingTheDbAgain) {
    serveMarch();
    open("good-token");
    fetch(kMarch1To2);
    waitFetch();
    const std::size_t asked = db_->requests().size();
    // Emptied so that the times compared at the end can only come from the second import.
    state_.store.reset();
    fetch(kMarch1To2);
    waitFetch();
    EXPECT_EQ(db_->requests().size(), asked);
    EXPECT_EQ(storedTimes(), expected_);
}

TEST_F(NetworkWindow, ATokenMissingOrRefusedIsSaidWithWhereItCameFromAndNothingChanges) {
    struct Case {
        const char* name;
        QByteArray environmentToken;
        QByteArray configToken;
        // What the message names.
        QString source;
        bool asksTheDb;
    };
    const QString conf = QDir(dir_.path()).filePath("conf.ini");
    const Case cases[] = {
        {"none", {}, {}, "SATNOGS_DB_TOKEN in the environment or in " + conf, false},
        {"refused from the environment",
         "wrong-token",
         {},
         "refused the token from SATNOGS_DB_TOKEN in the environment: Invalid token.",
         true},
        {"refused from conf.ini",
         {},
         "wrong-token",
         "refused the token from SATNOGS_DB_TOKEN in " + conf + ": Invalid token.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartDb();
        serveMarch();
        // The case without a token never opens the dialog, so its queued range would be left over
        // for the next case, and the count of suggested ranges would add up across cases.
        dialogs_ = {};
        open(c.environmentToken, c.configToken);
        // A record already on view, with a time outside the fetched days. Finding it alone
        // afterwards shows that the failed fetch neither cleared the store nor added to it.
        TelemetryRecord* shown = state_.store.append();
        ASSERT_NE(shown, nullptr);
        shown->RxTime = "2022-01-20 12:32:10";
        fetch(kMarch1To2);
        waitFetch();

        EXPECT_NE(said().indexOf(c.source), -1) << said().toStdString();
        EXPECT_EQ(said().indexOf("wrong-token"), -1);
        EXPECT_EQ(db_->requests().empty(), !c.asksTheDb);
        // Without a token there is no range to ask for.
        EXPECT_EQ(dialogs_.suggestedRanges.size(), c.asksTheDb ? 1u : 0u);
        EXPECT_EQ(storedTimes(), QStringList({"2022-01-20 12:32:10"}));
        EXPECT_EQ(archiveFiles(), QStringList());
        window_.reset();
        state_.store.reset();
    }
}

TEST_F(NetworkWindow, ACancelledDialogFetchesNothing) {
    serveMarch();
    open("good-token");
    fetch(std::nullopt);
    EXPECT_FALSE(window_->importing());
    // Gives the event loop time to run, so that a request started late would still be seen by the
    // next check.
    test::Idle(50);
    EXPECT_TRUE(db_->requests().empty());
    EXPECT_FALSE(QFileInfo::exists(archiveFolder()));
    ASSERT_EQ(dialogs_.suggestedRanges.size(), 1u);
    // A week up to the clock's UTC day.
    EXPECT_EQ(dialogs_.suggestedRanges[0], DateRange({QDate(2022, 2, 28), QDate(2022, 3, 6)}));
}

TEST_F(NetworkWindow, CancelWhileTheDbThrottlesChangesNothingOnViewAndKeepsThePagesFetched) {
    serveMarch();
    // The first page, then a wait longer than any test.
    db_->before = [](const test::HttpRequest&, int n) -> std::optional<test::HttpAnswer> {
        return n == 0 ? std::nullopt : std::optional(TelemetryStandIn::Throttled(3600));
    };
    open("good-token");
    TelemetryRecord* shown = state_.store.append();
    ASSERT_NE(shown, nullptr);
    shown->RxTime = "2022-01-20 12:32:10";
    fetch(kMarch1To2);
    // The second request is the throttled one, so from here the fetch is held in its wait and the
    // progress bar can be examined without a race.
    ASSERT_TRUE(test::WaitFor([&] { return db_->requests().size() >= 2; }));
    auto* progress = window_->findChild<QProgressBar*>("ImportProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(test::WaitFor([&] { return progress->format().startsWith("page 1:"); }));
    EXPECT_GT(progress->value(), 0);
    window_->importCancel->click();
    waitFetch();

    EXPECT_EQ(storedTimes(), QStringList({"2022-01-20 12:32:10"}));
    EXPECT_FALSE(progress->isVisible());
    // The newest page went into the archive, and a later fetch goes on below it.
    NetworkArchive archive(archiveFolder().toStdString());
    std::string problem;
    ASSERT_TRUE(archive.open(problem)) << problem;
    // Exactly one page is archived: what arrived before the cancel is kept, and nothing from the
    // throttled request is added.
    EXPECT_EQ(archive.read(*MarchSpan(), problem).size(), std::size_t{TelemetryStandIn::kPageSize});
}

TEST_F(NetworkWindow, ARefusalAfterTheFirstPageIsSaidAndChangesNothingOnView) {
    serveMarch();
    db_->before = [](const test::HttpRequest&, int n) -> std::optional<test::HttpAnswer> {
        if (n == 0) {
            return std::nullopt;
        }
        // The server's own detail text has to reach the user, next to the place the token came
        // from.
        return test::HttpAnswer{
            403, {}, "{\"detail\":\"You do not have permission.\"}", test::HttpAnswer::Kind::Whole};
    };
    open("good-token");
    TelemetryRecord* shown = state_.store.append();
    ASSERT_NE(shown, nullptr);
    shown->RxTime = "2022-01-20 12:32:10";
    fetch(kMarch1To2);
    waitFetch();
    EXPECT_NE(said().indexOf("SATNOGS_DB_TOKEN in the environment: You do not have permission."),
              -1)
        << said().toStdString();
    EXPECT_EQ(storedTimes(), QStringList({"2022-01-20 12:32:10"}));
    // The page received before the refusal stays in the archive although the store is left alone.
    EXPECT_FALSE(archiveFiles().isEmpty());
}

TEST(FetchRangeDialog, OffersOnlyARangeWhoseFirstDayIsNotAfterItsLast) {
    struct Case {
        const char* name;
        QDate from;
        QDate to;
        bool accepted;
    };
    const Case cases[] = {
        {"two days", QDate(2022, 3, 1), QDate(2022, 3, 2), true},
        {"one day", QDate(2022, 3, 1), QDate(2022, 3, 1), true},
        {"first after last", QDate(2022, 3, 2), QDate(2022, 3, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from January dates that no case uses, so the range read back must come from the
        // edits.
        DateRangeDialog dialog("Fetch from SatNOGS DB", {QDate(2022, 1, 1), QDate(2022, 1, 7)});
        dialog.fromDate->setDate(c.from);
        dialog.toDate->setDate(c.to);
        EXPECT_EQ(dialog.okButton->isEnabled(), c.accepted);
        EXPECT_EQ(dialog.problem->text().isEmpty(), c.accepted);
        // The range is returned as entered even when it is refused; the disabled button and the
        // problem text are what mark it as unusable.
        EXPECT_EQ(dialog.range(), DateRange({c.from, c.to}));
    }
}

} // namespace
} // namespace orvanta

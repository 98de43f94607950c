/*
 * Drives the analysis window the way a user would and reads back what it then shows: table cells,
 * axis titles, drawn points, status text, CSV text, files written and pixels. Records come in by
 * two ways, decoded straight into the shared store by the fixture or written to log and archive
 * files that the window reads away from the GUI thread. What is expected is either worked out by
 * hand or built a second time by a plainer path, such as a chart built from nothing or a direct
 * import. Redraws, imports and station counts finish later than the call that asks for them, so
 * tests redraw, turn the event loop or wait before they look. One settings file per test lets a
 * second window find what a closed one left.
 */
#include "window/analysis_window.h"

#include "charts/analysis_chart.h"
#include "core/beacon_decoder.h"
#include "core/channel_table.h"
#include "core/duplicate_merge.h"
#include "core/time_bases.h"
#include "core/value_text.h"
#include "export/csv_export.h"
#include "intake/history_import.h"
#include "intake/kiss_log.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/home_environment.h"
#include "support/locales.h"
#include "support/qt_print.h"
#include "support/records.h"
#include "window/main_window.h"
#include "window/scripted_dialogs.h"

#include <QAction>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QDir>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <numeric>
#include <tuple>

namespace orvanta {
namespace {

using test::Beacon;

// 2022-01-05 00:00:00 UTC
constexpr std::int64_t kJan5 = 1641340800000;
// Milliseconds, the unit of the store's times and of the chart's time axis.
constexpr std::int64_t kMinute = 60000;

// Holds what a window refers to: store, scripted dialogs and settings folder. Windows are locals
// of the test bodies, so they are gone before these members are. The folder is new for each test,
// so settings carry over between windows of one test but not between tests.
class AnalysisWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A record whose channel 0 is tag, received at the minute given.
    void Receive(std::uint8_t tag, std::int64_t minute, std::int64_t extraMs = 0) {
        // Receive(1, 0, 20000) gives 00:00:20 on 5 January. The record is appended without
        // publish(): a window opened afterwards finds it, but a test whose window is already open
        // has to publish the store itself before it looks.
        const std::int64_t ms = kJan5 + minute * kMinute + extraMs;
        DecodeBeacon(Beacon({{36, tag}, {49, 12}, {51, tag}}), {UtcText(ms), ms},
                     *state.store.append());
    }

    // Shown, and given a turn of the event loop, so that the layout is done and the plot area and
    // mouse positions mean something. Each call uses the same a.ini; a test that wants settings
    // kept has to close() the first window before it opens the next.
    std::unique_ptr<AnalysisWindow> Open() {
        auto window = std::make_unique<AnalysisWindow>(state, &dialogs, dir.filePath("a.ini"));
        window->resize(1000, 700);
        window->show();
        QCoreApplication::processEvents();
        return window;
    }

    // A main window's, at home in the test's folder.
    WindowEnvironment MainEnvironment() const {
        // The analysis settings are the file Open() uses, inside the test's folder, so a main
        // window neither reads nor writes the user's own.
        WindowEnvironment env;
        env.programFolder = dir.path();
        env.environment = test::HomeEnvironment(dir.filePath("home"));
        env.analysisSettings = dir.filePath("a.ini");
        return env;
    }

    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
    SharedState state{0};
};

// Axes come in the order in which their units were first ticked and take sides in turn: V left, mA
// right, no unit left. Channel 15 adds no axis, since 13 has already brought V, and the V axis
// goes once both of them are unticked.
TEST_F(AnalysisWindowTest, ChannelsOfTwoUnitsGetTwoAxesAndUnitLessOnesShareOne) {
    Receive(1, 0);
    auto window = Open();
    window->setTicked(13, true); // V
    EXPECT_EQ(window->chart()->valueAxisTitles(), QStringList{"V"});
    window->setTicked(14, true); // mA
    window->setTicked(15, true); // V again
    window->setTicked(0, true);  // no unit
    window->setTicked(1, true);  // no unit
    EXPECT_EQ(window->chart()->valueAxisTitles(), (QStringList{"V", "mA", "no unit"}));
    const auto axes = window->chart()->chart()->axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 3);
    EXPECT_EQ(axes[0]->alignment(), Qt::AlignLeft);
    EXPECT_EQ(axes[1]->alignment(), Qt::AlignRight);
    EXPECT_EQ(axes[2]->alignment(), Qt::AlignLeft);
    window->setTicked(13, false);
    window->setTicked(15, false);
    EXPECT_EQ(window->chart()->valueAxisTitles(), (QStringList{"mA", "no unit"}));
}

TEST_F(AnalysisWindowTest, EveryChannelCanBeTickedAndKeepsItsTickAcrossAReopen) {
    // 0 up to kChannelCount - 1, ticked in rising order. tickedChannels() answers in the order of
    // ticking, so the two lists can be compared as they are.
    std::vector<int> all(kChannelCount);
    std::iota(all.begin(), all.end(), 0);
    {
        auto window = Open();
        for (const int channel : all) {
            window->setTicked(channel, true);
        }
        EXPECT_EQ(window->tickedChannels(), all);
        // The ticks are expected back from the settings file, so the window is closed properly and
        // destroyed before the second one is opened.
        window->close();
    }
    EXPECT_EQ(Open()->tickedChannels(), all);
}

TEST_F(AnalysisWindowTest, SelectingAReceptionZoomsToItAndTheStatisticsFollow) {
    for (int i = 0; i < 5; ++i) {
        Receive(static_cast<std::uint8_t>(10 + i), i); // a reception of five minutes
    }
    Receive(99, 100); // a reception of one record, 95 minutes later
    auto window = Open();
    window->setTicked(0, true);
    ASSERT_EQ(window->receptionTable->rowCount(), 2);
    EXPECT_EQ(window->receptionTable->item(0, 3)->text(), "5");
    EXPECT_EQ(window->receptionTable->item(1, 3)->text(), "1");
    // The length runs from the first record to the last, minute 0 to minute 4, so five records a
    // minute apart make four minutes.
    EXPECT_EQ(window->receptionTable->item(0, 2)->text(), "0:04:00");

    window->receptionTable->selectRow(0);
    // Gives what the selection set going a turn of the event loop before the chart's view and the
    // statistics are read.
    QCoreApplication::processEvents();
    const AnalysisChart* chart = window->chart();
    EXPECT_LE(chart->viewFrom(), kJan5);
    EXPECT_GE(chart->viewTo(), kJan5 + 4 * kMinute);
    EXPECT_LT(chart->viewTo(), kJan5 + 100 * kMinute) << "the other reception is out of view";
    // One row, as one channel is ticked. With tags 10 to 14 in view the count is 5, the lowest
    // value 10 and the last 14; the 99 of the other reception would show up in them if the
    // statistics still covered all records.
    ASSERT_EQ(window->Stats1->rowCount(), 1);
    EXPECT_EQ(window->Stats1->item(0, 1)->text(), "5") << "count of the view";
    EXPECT_EQ(window->Stats1->item(0, 2)->text(), "10");
    EXPECT_EQ(window->Stats1->item(0, 7)->text(), "14") << "last value in view";

    window->receptionTable->selectRow(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Stats1->item(0, 1)->text(), "1") << "a view holding one point";
    EXPECT_EQ(window->Stats1->item(0, 5)->text(), "0") << "no spread of one point";
}

TEST_F(AnalysisWindowTest, ViewCsvIsTheFullExportsRowsOfTheRangeLessTheCopies) {
    Receive(1, 0);
    Receive(1, 0, 20000); // another station's copy of the same frame
    Receive(2, 1);
    Receive(3, 2);
    Receive(4, 30);
    auto window = Open();
    EXPECT_EQ(window->timeline().merged(), 1u);
    // The range takes in its upper end: the record at minute 2 lies exactly on it and is expected
    // in the CSV.
    window->chart()->setView(kJan5 - 1000, kJan5 + 2 * kMinute);
    const auto all = test::CrLfLines(CsvExportText(state.store, LocaleDecimalSeparator()));
    const std::vector<std::string> expected = {all[0], all[1], all[3], all[4]};
    EXPECT_EQ(test::CrLfLines(window->viewCsvText()), expected);

    window->setDuplicateSeconds(10);
    EXPECT_EQ(window->timeline().merged(), 0u) << "copies 20 s apart are two frames now";
    // The header and four records: the copy now counts as a frame of its own, and the record of
    // minute 30 is still out of view.
    EXPECT_EQ(test::CrLfLines(window->viewCsvText()).size(), 5u);
}

// The texts of the chart's axes and legend as they are on screen.
QStringList ShownTexts(const AnalysisChart& chart) {
    // The scene gives its items by stacking, not by where they stand on screen, so callers search
    // this list for a pattern and don't rely on its order.
    QStringList texts;
    for (const QGraphicsItem* item : chart.scene()->items()) {
        const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
        if (text != nullptr && text->isVisible() && !text->toPlainText().isEmpty()) {
            texts << text->toPlainText();
        }
    }
    return texts;
}

TEST_F(AnalysisWindowTest, NumbersShownFollowTheUsersLocaleAndTheCsvKeepsItsOwn) {
    test::LocaleFolder locales;
    // The German locale is built for the test, so it needn't be installed on the machine. Without
    // the tools or sources to build it the test is skipped, not failed.
    if (!locales.build("de_DE", "de_DE.UTF-8")) {
        GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
    }
    // In place before setlocale, which has to find the locale just built by its name.
    const test::LocaleScope scope(locales);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // One reception of a thousand records at 12.25 V.
    for (int i = 0; i < 1000; ++i) {
        // A thousand records are the fewest whose count shows a thousands separator, and 12.25 is
        // a value that binary floating point holds exactly, so its text has no rounding in it. The
        // i % 7 makes neighbouring frames differ, so none is a copy of the one next to it and the
        // count stays 1000.
        const std::int64_t ms = kJan5 + i * kMinute;
        DecodeBeacon(Beacon({{36, static_cast<std::uint8_t>(i % 7)}, {49, 12}, {50, 25}}),
                     {UtcText(ms), ms}, *state.store.append());
    }
    auto window = Open();
    window->setTicked(13, true);
    window->chart()->redrawNow();
    QCoreApplication::processEvents();

    EXPECT_TRUE(window->statusText().startsWith("1.000 records shown"))
        << window->statusText().toStdString();
    ASSERT_EQ(window->Stats1->rowCount(), 1);
    EXPECT_EQ(window->Stats1->item(0, 1)->text(), "1.000") << "count";
    // Column 5 is left out because it is the spread, which is not 12.25 for values that are all
    // equal.
    for (const int column : {2, 3, 4, 6, 7}) {
        EXPECT_EQ(window->Stats1->item(0, column)->text(), "12,25") << "statistic " << column;
    }
    ASSERT_EQ(window->receptionTable->rowCount(), 1);
    EXPECT_EQ(window->receptionTable->item(0, 3)->text(), "1.000") << "records";
    for (const int column : {4, 5, 6}) {
        EXPECT_EQ(window->receptionTable->item(0, column)->text(), "12,25") << "column " << column;
    }
    const AnalysisChart& chart = *window->chart();
    // With each record at 12.25 V the read-out has to end in the same value whichever record the
    // middle of the plot falls on, so the test doesn't depend on the exact layout.
    const QPoint middle = chart.mapFromScene(chart.chart()->plotArea().center());
    EXPECT_TRUE(chart.readoutAt(middle).endsWith("12V Voltage [V]: 12,25"))
        << chart.readoutAt(middle).toStdString();
    const QStringList texts = ShownTexts(chart);
    // Both ways round: a tick such as 12,0 or 12,5 has to be there with its comma, and no text may
    // be a plain number with a point. The second check alone would also pass on a chart without
    // labels.
    EXPECT_FALSE(texts.filter(QRegularExpression("^12,[05]$")).isEmpty())
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.filter(QRegularExpression("^-?[0-9]+\\.[0-9]+$")).isEmpty())
        << texts.join(" | ").toStdString();

    // Both texts take the decimal separator from the same function. The view spans all records and
    // none was merged, so no row is missing from either.
    EXPECT_EQ(window->viewCsvText(), CsvExportText(state.store, LocaleDecimalSeparator()))
        << "the full export's text, as the view holds all records";
}

// Every point the chart paints, channel after channel.
QList<QPointF> DrawnPoints(const AnalysisWindow& window) {
    // Runs the lines of a channel together, so a break between two receptions can't be seen in the
    // result. Shown() below keeps the breaks.
    QList<QPointF> points;
    for (const LineLayer::Trace& trace : window.chart()->drawnLines()) {
        for (const QList<QPointF>& line : trace.lines) {
            points += line;
        }
    }
    return points;
}

QPointF At(std::int64_t minute, double value) {
    // The chart's x is milliseconds as a double. Values around 1.64e12 are far below 2^53, so the
    // conversion is exact and points can be compared for equality.
    return {static_cast<double>(kJan5 + minute * kMinute), value};
}

int DifferentPixels(const QImage& a, const QImage& b) {
    // -1 for images of different size fails both kinds of check made on the result: equal to 0 and
    // greater than 0.
    if (a.size() != b.size()) {
        return -1;
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

// What a chart shows, channel by channel: its legend entry and axis, its lines, its colour.
QStringList Shown(const AnalysisChart& chart) {
    // The legend's series and the drawn traces are matched by position, and each writes down its
    // own axis title, so a trace drawn against the wrong axis makes the text differ. A series
    // without a trace yet ends at the colon. A bar starts each line, so breaks between receptions
    // count too.
    QStringList shown;
    const QList<QAbstractSeries*> legend = chart.chart()->series();
    const auto& drawn = chart.drawnLines();
    for (qsizetype k = 0; k < legend.size(); ++k) {
        QAbstractSeries* series = legend[k];
        QString text = series->name() + " on " + series->attachedAxes().back()->titleText() + ":";
        if (k < static_cast<qsizetype>(drawn.size())) {
            const LineLayer::Trace& trace = drawn[static_cast<std::size_t>(k)];
            text += QString(" %1 on %2").arg(trace.pen.color().name(), trace.axisY->titleText());
            for (const QList<QPointF>& line : trace.lines) {
                text += " |";
                for (const QPointF& p : line) {
                    // x is written without an exponent and with all its digits. The default six
                    // significant digits would turn times minutes apart into the same 1.64134e+12.
                    text += QString(" %1,%2").arg(p.x(), 0, 'f', 0).arg(p.y());
                }
            }
        }
        shown << text;
    }
    return shown;
}

// The axes in the order the chart lays them out, each with its side.
QStringList Axes(const AnalysisChart& chart) {
    // The side is written as Qt's number for it: 1 for left, 2 for right. An axis V on the left
    // reads "V at 1".
    QStringList axes;
    for (QAbstractAxis* axis : chart.chart()->axes()) {
        axes << QString("%1 at %2").arg(axis->titleText()).arg(static_cast<int>(axis->alignment()));
    }
    return axes;
}

// A channel ticked after the others is added to the series and axes kept, and one unticked
// takes only its own away; the chart must be the one that building all again gives.
TEST_F(AnalysisWindowTest, TicksAndUnticksDrawAsIfAllWereBuiltAgain) {
    for (int minute = 0; minute < 50; ++minute) {
        // The values jump up and down instead of rising evenly: minute 6 gives 222 and minute 7
        // gives 259 - 256 = 3. A point that is lost or out of order therefore changes the picture.
        Receive(static_cast<std::uint8_t>(minute * 37 % 256), minute);
    }
    // The ticks are applied in order, with a redraw after each. channels is what must be left at
    // the end, in order of ticking and not of number, since that order decides the order of the
    // axes.
    struct Case {
        const char* behaviour;
        std::vector<std::pair<int, bool>> ticks; // channel, ticked
        std::vector<int> channels;
    };
    // Channels 13 and 15 share V, 14 has mA, 0 has no unit and 27 brings a fourth axis. With 13,
    // 14, 0 and 27 the sides are left, right, left, right; without 14 the axis of 0 moves to the
    // right and that of 27 to the left. In the last case the order of the axes turns round: V, mA
    // becomes mA, V, as 14 is now the first channel.
    const Case cases[] = {
        {"ticked one by one", {{13, true}, {14, true}, {0, true}}, {13, 14, 0}},
        {"the last unticked and ticked again",
         {{13, true}, {14, true}, {0, true}, {0, false}, {0, true}},
         {13, 14, 0}},
        {"the last, alone on its axis, unticked",
         {{13, true}, {0, true}, {14, true}, {14, false}},
         {13, 0}},
        {"one before the last unticked", {{13, true}, {14, true}, {0, true}, {14, false}}, {13, 0}},
        {"one in the middle unticked, its axis kept for another",
         {{13, true}, {15, true}, {14, true}, {15, false}},
         {13, 14}},
        {"one in the middle, alone on its axis, unticked: the axes after it change sides",
         {{13, true}, {14, true}, {0, true}, {27, true}, {14, false}},
         {13, 0, 27}},
        {"the first unticked, a later one keeping its axis after another",
         {{13, true}, {14, true}, {15, true}, {13, false}},
         {14, 15}},
    };
    for (const Case& c : cases) {
        // A new window for each case, which has to start with nothing ticked. The one before is
        // destroyed without close(), and the expected channels hold only if its ticks are not
        // carried over.
        auto window = Open();
        for (const auto& [channel, ticked] : c.ticks) {
            window->setTicked(channel, ticked);
            // Painted before the redraw comes, the lines left are those of channels still
            // ticked, over axes still there.
            const AnalysisChart& chart = *window->chart();
            // Looked at between the tick and its redraw. Fewer traces than ticks are fine, as a
            // channel just ticked has none until then; one more would be a line of a channel
            // already unticked.
            ASSERT_LE(chart.drawnLines().size(), window->tickedChannels().size()) << c.behaviour;
            const QList<QAbstractAxis*> axes = chart.chart()->axes(Qt::Vertical);
            // A trace holds a bare pointer to its axis, so painting one whose axis has left the
            // chart would follow a pointer to an object that is deleted or about to be.
            for (const LineLayer::Trace& trace : chart.drawnLines()) {
                EXPECT_TRUE(std::find(axes.begin(), axes.end(), trace.axisY) != axes.end())
                    << c.behaviour;
            }
            // Each tick is drawn before the next one comes, so the next change starts from a chart
            // that is complete and not from several changes gathered into one redraw.
            window->chart()->redrawNow();
        }
        ASSERT_EQ(window->tickedChannels(), c.channels) << c.behaviour;
        AnalysisTimeline rows;
        // The reference chart gets rows of its own from the same store, with no files and the
        // default span for copies, as the window has them. Size, gap and view are set alike below,
        // so that only the way the series were built can make a difference.
        rows.rebuild(&state.store, nullptr, kDefaultDuplicateWindowMs);
        AnalysisChart all;
        all.resize(window->chart()->size());
        all.setTimeline(&rows);
        all.setGapMs(std::int64_t{window->Gap1->value()} * 60000);
        // Channel 1 is in none of the cases, so nothing made for it can be kept when the real
        // channels are set next.
        all.setChannels({1});
        all.setChannels(c.channels); // not after the one before: all built again
        all.show();
        for (AnalysisChart* chart : {window->chart(), &all}) {
            chart->setView(kJan5 - kMinute, kJan5 + 60 * kMinute);
            // Drawn again once the axes are laid out, at the plot's real width.
            chart->redrawNow();
            QCoreApplication::processEvents();
            chart->redrawNow();
        }
        // Compared first, because with plot areas of different size the points would fall on other
        // pixels and the image comparison would say nothing about the series.
        ASSERT_EQ(window->chart()->chart()->plotArea(), all.chart()->plotArea()) << c.behaviour;
        EXPECT_EQ(window->chart()->valueAxisTitles(), all.valueAxisTitles()) << c.behaviour;
        EXPECT_EQ(Axes(*window->chart()), Axes(all)) << c.behaviour;
        EXPECT_EQ(Shown(*window->chart()), Shown(all)) << c.behaviour;
        // Counted over all channels, 150 for three of them: each record is a point of its own,
        // none thinned out at this width.
        EXPECT_EQ(window->chart()->pointsDrawn(), 50 * c.channels.size()) << c.behaviour;
        // Axes taken away are deleted on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(DifferentPixels(window->chart()->grab().toImage(), all.grab().toImage()), 0)
            << c.behaviour;
    }
}

TEST_F(AnalysisWindowTest, FollowsTheStoreAsLiveRecordsArriveAndWhenReplaced) {
    Receive(1, 0);
    auto window = Open();
    window->setTicked(0, true);
    window->chart()->setView(kJan5 - kMinute, kJan5 + 10 * kMinute);
    window->chart()->redrawNow();
    EXPECT_EQ(DrawnPoints(*window), QList<QPointF>{At(0, 1)});
    // Each drawn as it arrives, the view staying where it is.
    Receive(7, 1);
    // Receive() only appends. The window takes up the new record when the store publishes, without
    // being asked to rebuild.
    state.store.publish();
    window->chart()->redrawNow();
    EXPECT_EQ(DrawnPoints(*window), (QList<QPointF>{At(0, 1), At(1, 7)}));
    Receive(3, 2);
    state.store.publish();
    window->chart()->redrawNow();
    EXPECT_EQ(DrawnPoints(*window), (QList<QPointF>{At(0, 1), At(1, 7), At(2, 3)}));
    EXPECT_EQ(window->timeline().size(), 3u);
    // Replaced by an import's store: the news says so, and only then.
    RecordStore imported;
    // The new store is empty and gets one record before anything is published, so the window goes
    // from three rows to one in a single step. Had it taken the news for mere growth, old points
    // would still be among those drawn.
    state.store.replaceWith(std::move(imported));
    Receive(5, 4);
    state.store.publish();
    window->chart()->setView(kJan5 - kMinute, kJan5 + 10 * kMinute);
    window->chart()->redrawNow();
    EXPECT_EQ(DrawnPoints(*window), QList<QPointF>{At(4, 5)}) << "only the replacing records";
    // Here no publish() follows: the reset itself has to reach the window and empty its rows, its
    // reception table and its chart.
    state.store.reset();
    window->chart()->redrawNow();
    EXPECT_EQ(window->timeline().size(), 0u);
    EXPECT_EQ(window->receptionTable->rowCount(), 0);
    EXPECT_TRUE(DrawnPoints(*window).isEmpty());
}

// A KISS log of beacons tagged first.., a minute apart from the minute given, each after its
// timestamp; with copy, the first frame heard again 10 s later.
QString WriteKissLog(const QTemporaryDir& dir, const QString& name, std::uint8_t first, int count,
                     std::int64_t minute, bool copy) {
    // The copy is stamped 10 s after the first frame and written before the second, which is 60 s
    // after it, so the log stays in order of time. Tags are single bytes: first + count should
    // stay within 256, or they wrap and frames meant to differ get the same tag.
    test::Bytes log;
    for (int i = 0; i < count; ++i) {
        const std::int64_t ms = kJan5 + (minute + i) * kMinute;
        const auto stamp = TimestampText(ms);
        log = test::Concat(
            {log, test::TextTimestamp(stamp),
             test::KissFrame(test::TaggedBeacon(static_cast<std::uint8_t>(first + i)))});
        if (copy && i == 0) {
            log = test::Concat({log, test::TextTimestamp(TimestampText(ms + 10000)),
                                test::KissFrame(test::TaggedBeacon(first))});
        }
    }
    const QString path = dir.filePath(name);
    // EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and can't be used in
    // a function that returns one.
    EXPECT_TRUE(test::WriteFile(path, log));
    return path;
}

TEST_F(AnalysisWindowTest, FilesReadOffTheGuiThreadGiveTheRowsAndViewOfADirectImport) {
    Receive(200, 3, 500); // a live record among the files' rows
    // File a covers minutes 0 to 39, b minutes 20 to 49 and c minutes 200 to 204. So a and b
    // interleave, c stands apart, and the tags of the three files don't overlap: 1 to 40, 100 to
    // 129 and 150 to 154.
    const QString a = WriteKissLog(dir, "a.kss", 1, 40, 0, true);
    const QString b = WriteKissLog(dir, "b.kss", 100, 30, 20, false);
    const QString c = WriteKissLog(dir, "c.kss", 150, 5, 200, false);
    struct Case {
        const char* behaviour;
        std::vector<QStringList> calls;
    };
    // In the second case b comes before a although it starts later, so the rows can't be in order
    // just because the files were given so.
    const Case cases[] = {
        {"one file", {{a}}},
        {"two files at once", {{b, a}}},
        {"a second call while the first is read", {{a}, {b, c}}},
    };
    for (const Case& test : cases) {
        // The same calls, made one after the other on this thread. Rows, merges and untimed
        // records of the window have to match this result.
        BeaconHistory expected;
        for (const QStringList& call : test.calls) {
            std::vector<std::string> paths;
            for (const QString& path : call) {
                paths.push_back(path.toStdString());
            }
            ImportHistoryFiles(expected, paths);
        }
        AnalysisTimeline rows;
        rows.rebuild(&state.store, &expected, kDefaultDuplicateWindowMs);

        auto window = Open();
        for (const QStringList& call : test.calls) {
            window->openFiles(call);
        }
        EXPECT_TRUE(window->importing()) << test.behaviour;
        EXPECT_TRUE(window->Status1->text().contains("reading files")) << test.behaviour;
        int opened = 0;
        // Connected after openFiles(), yet the signal must still be counted, so it can't have been
        // sent from within that call. With two calls it comes once, when both are done, and not
        // once for each.
        QObject::connect(window.get(), &AnalysisWindow::filesOpened, [&] { ++opened; });
        ASSERT_TRUE(test::WaitFor([&] { return !window->importing(); })) << test.behaviour;
        EXPECT_EQ(opened, 1) << test.behaviour;
        EXPECT_FALSE(window->Status1->text().contains("reading files")) << test.behaviour;

        const AnalysisTimeline& shown = window->timeline();
        // ASSERT, because the loop below reads both timelines by the same row numbers.
        ASSERT_EQ(shown.size(), rows.size()) << test.behaviour;
        EXPECT_EQ(shown.merged(), rows.merged()) << test.behaviour;
        EXPECT_EQ(shown.untimed(), rows.untimed()) << test.behaviour;
        TelemetryRecord got;
        TelemetryRecord want;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            shown.record(row, got);
            rows.record(row, want);
            ASSERT_EQ(got.RxTime, want.RxTime) << test.behaviour << " row " << row;
            ASSERT_EQ(got.Value, want.Value) << test.behaviour << " row " << row;
            ASSERT_EQ(shown.storeRecord(row), rows.storeRecord(row)) << test.behaviour;
        }
        const std::int64_t first = rows.utcMs(0);
        const std::int64_t last = rows.utcMs(rows.size() - 1);
        // The view leaves a fiftieth of the whole span free on each side, but at least half a
        // second. File a alone runs from minute 0 to 39, which is 2,340,000 ms, so the margin is
        // 46,800 ms; the least of 500 ms matters for spans under 25 s.
        const std::int64_t margin = std::max<std::int64_t>(500, (last - first) / 50);
        EXPECT_EQ(window->chart()->viewFrom(), first - margin) << test.behaviour;
        EXPECT_EQ(window->chart()->viewTo(), last + margin) << test.behaviour;
    }
}

// The network's archive names who heard each frame: three stations, one of them this one's own
// records, which name none. Frame 1 is heard by A and B, 2 by A alone, 3 by B and this station.
TEST_F(AnalysisWindowTest, StationsAreTabledFilteredAndGivenLanesOfTheirColours) {
    // Builds one line of the archive: time, frame in hex, an empty observation id, the time once
    // more in its T and Z form, and the station. UtcText is cut to 19 characters, which drops what
    // follows the seconds.
    const auto line = [](std::int64_t minute, int seconds, std::uint8_t tag, const char* observer) {
        const std::int64_t ms = kJan5 + minute * kMinute + seconds * 1000;
        return UtcText(ms).substr(0, 19) + "|" +
               test::Hex(Beacon({{36, tag}, {49, 12}, {51, tag}})) + "||" +
               UtcText(ms).substr(0, 10) + "T" + UtcText(ms).substr(11, 8) + "Z|" + observer + "\n";
    };
    const QString archive = dir.filePath("2022-01-05_xw3_network.csv");
    // The newest line comes first, so the window has to put the rows in order of time itself.
    ASSERT_TRUE(
        test::WriteFile(archive, "timestamp|frame|observation_id|served_timestamp|observer\n" +
                                     line(10, 0, 3, "B-KP20") + line(2, 0, 2, "A-JO21") +
                                     line(0, 5, 1, "B-KP20") + line(0, 0, 1, "A-JO21")));
    // The same frame as B's at minute 10, heard here ten seconds later: a copy within the default
    // span that comes from the store and not from the file.
    Receive(3, 10, 10'000);
    auto window = Open();
    window->openFiles({archive});
    // Two waits in one: the rows are there when the import ends, but the station table is counted
    // separately and can still be on its way.
    ASSERT_TRUE(test::WaitFor([&] { return !window->importing() && !window->stationsPending(); }));

    const auto table = [&] {
        QStringList rows;
        for (int r = 0; r < window->Stations1->rowCount(); ++r) {
            QStringList cells;
            for (const int c : {0, 1, 4, 5}) {
                cells << window->Stations1->item(r, c)->text();
            }
            rows << cells.join(" | ");
        }
        return rows;
    };
    // Three different frames in all. A heard 1 and 2, B heard 1 and 3, which is 66.7 % each, and
    // this station heard frame 3 alone of the three, 33.3 %. The last cell counts frames that
    // nobody else heard: only A has one, frame 2.
    EXPECT_EQ(table(), (QStringList{"A-JO21 | 2 | 66.7 % | 1", "B-KP20 | 2 | 66.7 % | 0",
                                    "(not named) | 1 | 33.3 % | 0"}));
    EXPECT_EQ(window->Stations1->item(0, 2)->text(), "2022-01-05 00:00:00");
    EXPECT_EQ(window->Stations1->item(0, 3)->text(), "2022-01-05 00:02:00");

    // The rows, by the stations that heard them.
    const auto heardBy = [&] {
        // stationOf() gives a row's index into stations(), not a name, so each row is looked up
        // there. Column 0 holds the tag, which tells the frame.
        QStringList rows;
        const AnalysisTimeline& t = window->timeline();
        for (std::size_t row = 0; row < t.size(); ++row) {
            rows << QString("%1 %2")
                        .arg(window->column(0)[row])
                        .arg(AnalysisWindow::StationText(t.stations()[t.stationOf(row)]));
        }
        return rows;
    };
    // A merged row keeps the station that heard the frame first: A for frame 1, five seconds
    // before B, and B for frame 3, ten seconds before this station. Unticking the box brings the
    // two copies back, five rows in all.
    EXPECT_EQ(heardBy(), (QStringList{"1 A-JO21", "2 A-JO21", "3 B-KP20"}));
    window->Unique1->setChecked(false);
    EXPECT_EQ(heardBy(),
              (QStringList{"1 A-JO21", "1 B-KP20", "2 A-JO21", "3 B-KP20", "3 (not named)"}));
    // One reception, ten minutes of three stations.
    ASSERT_EQ(window->receptionTable->rowCount(), 1);
    EXPECT_EQ(window->receptionTable->item(0, window->receptionTable->columnCount() - 1)->text(),
              "(not named), A-JO21, B-KP20");
    // Changing the box sets off a new count of the stations. It is waited for, so that row 1 below
    // is an item of the settled table.
    ASSERT_TRUE(test::WaitFor([&] { return !window->stationsPending(); }));

    // Unticking B leaves its records out of the rows and its lane out of the chart; the table
    // still tells all.
    window->Stations1->item(1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(heardBy(), (QStringList{"1 A-JO21", "2 A-JO21", "3 (not named)"}));
    EXPECT_TRUE(window->Status1->text().contains("2 from stations left out"))
        << window->Status1->text().toStdString();
    ASSERT_TRUE(test::WaitFor([&] { return !window->stationsPending(); }));
    EXPECT_EQ(table().size(), 3);
    EXPECT_EQ(window->Stations1->item(1, 0)->checkState(), Qt::Unchecked);
    // A lane a station, in the colour of its swatch, over its receptions.
    std::map<QRgb, BandLayer::Spans> lanes;
    // Keyed by colour, so two stations painted alike would fall into one entry and the check for
    // two lanes would fail.
    for (const BandLayer::Band& band : window->chart()->bands()) {
        lanes[band.brush.color().rgb()] = band.spans;
    }
    const auto swatch = [&](int row) {
        return window->Stations1->item(row, 0)->data(Qt::DecorationRole).value<QColor>().rgb();
    };
    ASSERT_EQ(lanes.size(), 2u);
    // A was heard at minutes 0 and 2, so its lane spans the two. This station has a single record,
    // and its span starts and ends at the same moment, 10 s after minute 10.
    EXPECT_EQ(lanes[swatch(0)], (BandLayer::Spans{{double(kJan5), double(kJan5 + 2 * kMinute)}}));
    EXPECT_EQ(lanes[swatch(2)], (BandLayer::Spans{{double(kJan5 + 10 * kMinute + 10'000),
                                                   double(kJan5 + 10 * kMinute + 10'000)}}));
    EXPECT_FALSE(lanes.contains(swatch(1)));
    EXPECT_NE(swatch(0), swatch(2));

    window->showOnlyStation("A-JO21");
    EXPECT_EQ(heardBy(), (QStringList{"1 A-JO21", "2 A-JO21"}));
    // No station given means all of them, including B, which had been unticked by hand: the five
    // rows are back.
    window->showOnlyStation(std::nullopt);
    EXPECT_EQ(heardBy(),
              (QStringList{"1 A-JO21", "1 B-KP20", "2 A-JO21", "3 B-KP20", "3 (not named)"}));

    // Unique frames stay as left.
    window->close();
    EXPECT_FALSE(Open()->Unique1->isChecked());
}

// A name of any bytes, not only UTF-8, is left out and taken in again as it was given.
TEST_F(AnalysisWindowTest, AStationOfAnyBytesCanBeLeftOut) {
    const auto line = [](std::int64_t minute, std::uint8_t tag, const std::string& observer) {
        const std::int64_t ms = kJan5 + minute * kMinute;
        return UtcText(ms).substr(0, 19) + "|" + test::Hex(Beacon({{36, tag}})) + "|||" + observer +
               "\n";
    };
    // The bytes FF FE can't occur in UTF-8. Turned into a QString and back they would come out as
    // other bytes, so a choice kept by the shown text would no longer match the station's records.
    const QString archive = dir.filePath("2022-01-05_xw3_network.csv");
    ASSERT_TRUE(
        test::WriteFile(archive, "timestamp|frame|observation_id|served_timestamp|observer\n" +
                                     line(2, 2, "B-\xFF\xFE") + line(1, 1, "A-JO21")));
    auto window = Open();
    window->openFiles({archive});
    ASSERT_TRUE(test::WaitFor([&] { return !window->importing() && !window->stationsPending(); }));
    ASSERT_EQ(window->Stations1->rowCount(), 2);
    // Both stations take their turn, so the name that is valid text and the one that is not go
    // through the same steps. Each change is followed by a wait, since the table is counted again
    // before its items are used next.
    for (int row = 0; row < 2; ++row) {
        window->Stations1->item(row, 0)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(window->timeline().size(), 1u) << "row " << row;
        ASSERT_TRUE(test::WaitFor([&] { return !window->stationsPending(); }));
        window->Stations1->item(row, 0)->setCheckState(Qt::Checked);
        EXPECT_EQ(window->timeline().size(), 2u) << "row " << row;
        ASSERT_TRUE(test::WaitFor([&] { return !window->stationsPending(); }));
    }
}

// The whole mission that the SatNOGS DB fetch keeps: every day file of the folder, nothing else.
TEST_F(AnalysisWindowTest, TheNetworkArchiveOpensEveryDayFileOfItsFolder) {
    auto window = Open();
    window->networkFolder = dir.filePath("network");
    // The folder doesn't exist yet: the user gets one message that names it in the platform's own
    // way of writing paths, and nothing is opened.
    window->MnuOpenNetworkArchive_Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages.front().contains(
        "no network archive in " + QDir::toNativeSeparators(dir.filePath("network"))))
        << dialogs.messages.front().toStdString();

    ASSERT_TRUE(QDir(dir.path()).mkpath("network"));
    const auto day = [&](const char* name, std::int64_t minute, const char* observer) {
        const std::int64_t ms = kJan5 + minute * kMinute;
        ASSERT_TRUE(
            test::WriteFile(dir.filePath(QString("network/") + name),
                            "timestamp|frame|observation_id|served_timestamp|observer\n" +
                                UtcText(ms).substr(0, 19) + "|" +
                                test::Hex(Beacon({{36, static_cast<std::uint8_t>(minute)}})) +
                                "|1|x|" + observer + "\n"));
    };
    day("2022-01-05_xw3_network.csv", 1, "A-JO21");
    // Minute 1441 is one day and one minute, 00:01 on 6 January, which fits the file's name. Its
    // tag is cut to a byte: 1441 - 5 * 256 = 161.
    day("2022-01-06_xw3_network.csv", 1441, "B-KP20");
    // Its contents are as good as those of the other two files, so only its name can keep it out.
    day("notes.csv", 5, "C-IO91");
    window->MnuOpenNetworkArchive_Click();
    ASSERT_TRUE(test::WaitFor([&] { return !window->importing() && !window->stationsPending(); }));
    EXPECT_EQ(window->timeline().size(), 2u);
    EXPECT_EQ(window->Stations1->rowCount(), 2);
    // Still the one message from before: the second call found files and had nothing to tell.
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST_F(AnalysisWindowTest, ClosingWhileFilesAreReadDropsThem) {
    Receive(7, 0);
    const QString a = WriteKissLog(dir, "a.kss", 1, 40, 0, false);
    const QString b = WriteKissLog(dir, "b.kss", 100, 3, 60, false);
    auto window = Open();
    window->openFiles({a});
    window->closeFiles();
    // importing() may stay true after closeFiles(), as the reading under way has yet to end. Only
    // then can it be seen that its 40 records were not taken in after all.
    ASSERT_TRUE(test::WaitFor([&] { return !window->importing(); }));
    EXPECT_EQ(window->timeline().size(), 1u) << "the store's record alone";
    window->openFiles({a});
    window->closeFiles();
    window->openFiles({b}); // asked for after the close: read once the dropped one is done
    ASSERT_TRUE(test::WaitFor([&] { return !window->importing(); }));
    // The store's record and the three of b. Had the dropped a been taken in as well, it would be
    // 44.
    EXPECT_EQ(window->timeline().size(), 4u);
    EXPECT_TRUE(window->statusText().contains("1 file opened here"))
        << window->statusText().toStdString();
}

TEST_F(AnalysisWindowTest, FilterHidesChannelsAndSettingsSurviveAReopen) {
    {
        auto window = Open();
        window->Filter1->setText("temp");
        int shown = 0;
        // The tree has groups with channels below them. The recursive search returns both, and the
        // items without a parent, the groups, are passed over.
        for (QTreeWidgetItem* item :
             window->Channels1->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive)) {
            if (item->parent() != nullptr && !item->isHidden()) {
                ++shown;
                EXPECT_TRUE(item->text(0).contains("Temp", Qt::CaseInsensitive));
            }
        }
        EXPECT_GT(shown, 0);
        window->setTicked(27, true);
        window->setTicked(13, true);
        window->setGapMinutes(45);
        window->setDuplicateSeconds(12);
        window->close();
    }
    auto window = Open();
    // In the order of ticking, 27 before 13, and not sorted by number: the order is part of what
    // is saved.
    EXPECT_EQ(window->tickedChannels(), (std::vector<int>{27, 13}));
    EXPECT_EQ(window->Gap1->value(), 45);
    EXPECT_EQ(window->Duplicates1->value(), 12);
}

TEST_F(AnalysisWindowTest, TimeAxisLabelsAreUtcAndPngIsTheChartsSize) {
    Receive(1, 0);
    Receive(2, 3);
    auto window = Open();
    window->chart()->setView(kJan5, kJan5 + 3 * kMinute);
    window->chart()->redrawNow();
    auto* axis = qobject_cast<QCategoryAxis*>(window->chart()->timeAxis());
    ASSERT_NE(axis, nullptr);
    ASSERT_GE(axis->categoriesLabels().size(), 2);
    // Half-minute steps; a tick on the frame would have half its dated label cut off.
    EXPECT_EQ(axis->categoriesLabels().mid(0, 2), (QStringList{"2022-01-05 00:00:30", "00:01:00"}));
    EXPECT_EQ(axis->titleText(), "UTC  2022-01-05 00:00 .. 2022-01-05 00:03");
    // The title follows the zone shown, also when it is asked for again.
    for (int i = 0; i < 2; ++i) {
        // The function gets a UTC time in milliseconds and returns minutes to add, so 60 shows
        // 00:00 as 01:00. The second round sets an equal offset again, which must leave the title
        // and labels as they were.
        window->chart()->setShownOffset([](std::int64_t) { return 60; });
        window->chart()->redrawNow();
        EXPECT_EQ(axis->titleText(), "local time  2022-01-05 01:00 .. 2022-01-05 01:03");
        EXPECT_EQ(axis->categoriesLabels().front(), "2022-01-05 01:00:30");
    }
    // Across a change of the offset (daylight saving) each end takes its own.
    window->chart()->setShownOffset(
        [](std::int64_t ms) { return ms < kJan5 + 2 * kMinute ? 60 : 120; });
    window->chart()->redrawNow();
    // The start at 00:00 lies before the change and gets 60 minutes, 01:00; the end at 00:03 lies
    // after it and gets 120 minutes, 02:03. One offset for both ends would get one of them wrong.
    EXPECT_EQ(axis->titleText(), "local time  2022-01-05 01:00 .. 2022-01-05 02:03");
    // An empty function puts the axis back to UTC.
    window->chart()->setShownOffset({});
    window->chart()->redrawNow();
    EXPECT_EQ(axis->titleText(), "UTC  2022-01-05 00:00 .. 2022-01-05 00:03");
    const QString png = dir.filePath("view.png");
    ASSERT_TRUE(window->exportViewPng(png));
    EXPECT_EQ(QImage(png).size(), window->chart()->size());
}

TEST_F(AnalysisWindowTest,
       ExportViewAsCsvAddsTheExtensionToANameThatLacksItAndAsksBeforeReplacing) {
    Receive(1, 0);
    Receive(2, 1);
    auto window = Open();
    const std::string csv = window->viewCsvText();
    ASSERT_TRUE(QDir(dir.path()).mkdir("exports"));
    const QString folder = dir.filePath("exports");
    struct Case {
        const char* name;
        QString typed;
        QString written;
    };
    const Case cases[] = {
        {"no extension", "view", "view.csv"},
        {"its extension", "named.csv", "named.csv"},
        {"its extension in capitals", "upper.CSV", "upper.CSV"},
        {"another extension", "a.b", "a.b.csv"},
        {"dots of a date", "pass 2022.01.05", "pass 2022.01.05.csv"},
    };
    QStringList written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is queued before the menu item runs, as the scripted dialog has to have it
        // ready when the window asks for a name.
        dialogs.saveAnswers.push_back(folder + "/" + c.typed);
        window->MnuExportCsv_Click();
        ASSERT_FALSE(dialogs.saves.empty());
        EXPECT_EQ(dialogs.saves.back().title, "Export view as CSV");
        EXPECT_EQ(test::ReadFile(folder + "/" + c.written), test::Bytes(csv.begin(), csv.end()));
        written << c.written;
    }
    // The names start with different small letters, so the plain sort here and the folder's sort
    // by name agree. Comparing the whole listing also shows that no file was left under the name
    // as typed, such as "view" or "a.b".
    written.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), written);
    EXPECT_TRUE(dialogs.questions.isEmpty());

    // Asked about the name with its extension; no keeps the file.
    ASSERT_TRUE(test::WriteFile(folder + "/view.csv", "old"));
    dialogs.saveAnswers.push_back(folder + "/view");
    dialogs.replies.push_back(false);
    window->MnuExportCsv_Click();
    // The typed name "view" is free, as only view.csv exists. The question therefore has to be put
    // after the extension is added, or the file would be replaced without asking.
    EXPECT_EQ(dialogs.questions, QStringList{"Export view as CSV: " + folder +
                                             "/view.csv already exists. Replace it?"});
    EXPECT_EQ(test::ReadFile(folder + "/view.csv"), test::Bytes({'o', 'l', 'd'}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

void MoveMouse(AnalysisChart& chart, QPoint to) {
    // Sent straight to the viewport, so the real pointer of the machine plays no part and the
    // chart has handled the move when this returns. No button is down, which makes it a hover and
    // not a drag.
    QMouseEvent move(QEvent::MouseMove, to, chart.viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart.viewport(), &move);
}

TEST_F(AnalysisWindowTest, TheCrossHairFollowsTheMouseOnScreenButStaysOutOfThePng) {
    Receive(1, 0);
    Receive(2, 3);
    auto window = Open();
    window->setTicked(0, true);
    AnalysisChart& chart = *window->chart();
    chart.redrawNow();
    MoveMouse(chart, QPoint(1, 1)); // outside the plot: no cross hair
    const QImage plain = chart.grab().toImage();
    MoveMouse(chart, chart.mapFromScene(chart.chart()->plotArea().center()));
    const QImage hovered = chart.grab().toImage();
    // Makes sure the cross hair really changes the picture. Without this, the comparison of the
    // PNG with the plain chart would prove nothing.
    ASSERT_GT(DifferentPixels(plain, hovered), 0) << "the cross hair on screen";
    const QString png = dir.filePath("view.png");
    ASSERT_TRUE(window->exportViewPng(png));
    // The file is read back in whatever format the PNG gives, so it is converted to that of the
    // grabbed image before the pixels are compared.
    EXPECT_EQ(DifferentPixels(plain, QImage(png).convertToFormat(plain.format())), 0);
    EXPECT_EQ(DifferentPixels(hovered, chart.grab().toImage()), 0) << "still on screen after";
}

TEST_F(AnalysisWindowTest, TheMainWindowOpensItFromItsMenu) {
    MainWindow main(state, MainEnvironment());
    QAction* action = main.findChild<QAction*>("MnuAnalysis");
    ASSERT_NE(action, nullptr);
    // The ampersand marks the menu's shortcut letter and can stand anywhere in the text, so it is
    // taken out first.
    EXPECT_EQ(action->text().remove(QChar('&')), "Analysis");
    action->trigger();
    ASSERT_NE(main.analysis(), nullptr);
    EXPECT_TRUE(main.analysis()->isVisible());
}

TEST_F(AnalysisWindowTest, AClickShowsItsRecordInTheMainWindowWithoutRaisingIt) {
    for (int i = 0; i < 5; ++i) {
        Receive(static_cast<std::uint8_t>(10 + i), i);
    }
    MainWindow main(state, MainEnvironment());
    main.show();
    QCoreApplication::processEvents();
    // Raising a window tells it its place among the others changed.
    struct Watch : QObject {
        int raised = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            // Only counts; returning false lets the event go on to the main window as usual.
            raised += event->type() == QEvent::ZOrderChange ? 1 : 0;
            return false;
        }
    } watch;
    main.installEventFilter(&watch);
    main.raise();
    // Proves that the filter notices a raise at all, since the check at the end expects a count of
    // 0, which a filter that never fires would give too.
    ASSERT_GT(watch.raised, 0) << "a raise is seen";
    watch.raised = 0;

    main.findChild<QAction*>("MnuAnalysis")->trigger();
    AnalysisWindow* analysis = main.analysis();
    ASSERT_NE(analysis, nullptr);
    analysis->resize(1000, 700);
    AnalysisChart& chart = *analysis->chart();
    chart.setView(kJan5 - kMinute, kJan5 + 5 * kMinute);
    chart.redrawNow();
    QCoreApplication::processEvents();
    // Opening the analysis window may itself change the main window's place, so counting starts
    // anew just before the click.
    watch.raised = 0;
    // Minute 3, four sixths of the way across the view.
    const QRectF plot = chart.chart()->plotArea();
    const QPoint click =
        chart.mapFromScene(QPointF(plot.left() + plot.width() * 4 / 6, plot.center().y()));
    const auto row = chart.rowAt(click);
    ASSERT_TRUE(row.has_value());
    ASSERT_EQ(analysis->timeline().utcMs(*row), kJan5 + 3 * kMinute);
    const auto record = analysis->timeline().storeRecord(*row);
    ASSERT_TRUE(record.has_value());
    auto* shown = main.findChild<QScrollBar*>("HScroll1");
    // The scroll bar is what picks the record shown. It is moved away from the clicked record
    // first, so the value found after the click can only come from the click.
    shown->setValue(shown->minimum());
    ASSERT_NE(shown->value(), *record);
    QTest::mouseClick(chart.viewport(), Qt::LeftButton, Qt::NoModifier, click);
    EXPECT_EQ(shown->value(), *record);
    EXPECT_EQ(watch.raised, 0);
}

// Every text of the chart's axes, as it is on screen: whole, inside the chart, clear of the
// others, each value label and time label shown.
void ExpectAxisTextsWhole(const AnalysisChart& chart, const std::string& behaviour) {
    // The scene is taken to begin at the viewport's upper left corner, so the viewport's size is
    // the area the texts have to stay inside.
    const QRectF frame(QPointF(0, 0), QSizeF(chart.viewport()->size()));
    std::vector<QRectF> seen;
    QStringList texts; // beside seen
    int numbers = 0;
    for (const QGraphicsItem* item : chart.scene()->items()) {
        const auto* label = dynamic_cast<const QGraphicsTextItem*>(item);
        if (label == nullptr || !label->isVisible() || label->toPlainText().isEmpty() ||
            chart.chart()->legend()->isAncestorOf(label)) {
            continue;
        }
        const QString text = label->toPlainText();
        const QRectF rect = label->sceneBoundingRect();
        EXPECT_FALSE(text.endsWith("...")) << behaviour << ": " << text.toStdString();
        EXPECT_TRUE(frame.contains(rect)) << behaviour << ": " << text.toStdString();
        for (std::size_t k = 0; k < seen.size(); ++k) {
            EXPECT_FALSE(rect.intersects(seen[k]))
                << behaviour << ": " << text.toStdString() << " over " << texts[k].toStdString();
        }
        seen.push_back(rect);
        texts << text;
        bool number = false;
        // Read with the chart's own locale. Titles and times such as 00:01:00 don't parse as
        // numbers, so what is counted is the labels of the value axes.
        chart.chart()->locale().toDouble(text, &number);
        numbers += number ? 1 : 0;
    }
    int ticks = 0;
    for (QAbstractAxis* axis : chart.chart()->axes()) {
        EXPECT_FALSE(axis->labelsTruncated())
            << behaviour << ": " << axis->titleText().toStdString();
        const auto* values = qobject_cast<const QValueAxis*>(axis);
        // QCategoryAxis derives from QValueAxis, so the cast alone would take the time axis for a
        // value axis and add its ticks to the sum.
        if (values != nullptr && axis != chart.timeAxis()) {
            ticks += values->tickCount();
        }
    }
    // One number on screen for each tick of the value axes. A label that was hidden for lack of
    // room leaves the count short, even though the texts that remain are whole and clear of each
    // other.
    EXPECT_EQ(numbers, ticks) << behaviour << ": " << texts.join(" | ").toStdString();
    auto* time = qobject_cast<QCategoryAxis*>(chart.timeAxis());
    ASSERT_NE(time, nullptr);
    ASSERT_FALSE(time->categoriesLabels().isEmpty()) << behaviour;
    for (const QString& tick : time->categoriesLabels()) {
        EXPECT_TRUE(texts.contains(tick))
            << behaviour << ": " << tick.toStdString() << " in " << texts.join(" | ").toStdString();
    }
}

// The window at its least size and at an ordinary one, with channels of one to six units, over
// views of minutes, hours, a day and days: no axis text is cut, the channel list shows its names
// whole and its last tick can be scrolled to.
TEST_F(AnalysisWindowTest, AtItsLeastSizeNoAxisTextIsCutAndTheChannelListStaysUsable) {
    for (int i = 0; i < 300; ++i) {
        // A record each quarter of an hour: the last one is at minute 299 * 15 = 4485, three days,
        // two hours and 45 minutes after the first.
        Receive(static_cast<std::uint8_t>(i * 37 % 256), 15 * i);
    }
    struct Units {
        const char* behaviour;
        std::vector<int> channels;
    };
    const Units units[] = {
        {"one unit", {13}},
        {"three units", {13, 14, 0}},
        {"six units", {13, 14, 0, 27, 23, 40}},
    };
    struct View {
        const char* behaviour;
        // Equal ends, as in the last view, stand for showAll() instead of a range.
        std::int64_t from;
        std::int64_t to;
    };
    const View views[] = {
        {"three minutes", kJan5 + 10 * kMinute, kJan5 + 13 * kMinute},
        {"five hours", kJan5 - 7 * kMinute, kJan5 + 5 * 60 * kMinute},
        {"a day", kJan5 - 7 * kMinute, kJan5 + 24 * 60 * kMinute},
        {"all three days", 0, 0},
    };
    for (const Units& u : units) {
        auto window = Open();
        for (const int channel : u.channels) {
            window->setTicked(channel, true);
        }
        // Qt doesn't let a window shrink below its minimum, so asking for 1 by 1 gives the least
        // size whatever that currently is. The second size then follows on the same window.
        for (const QSize size : {QSize(1, 1), QSize(1000, 700)}) {
            for (const View& v : views) {
                const std::string behaviour = std::string(u.behaviour) + ", " + v.behaviour +
                                              (size.width() == 1 ? ", least size" : "");
                AnalysisChart& chart = *window->chart();
                if (v.from == v.to) {
                    chart.showAll();
                } else {
                    chart.setView(v.from, v.to);
                }
                // The least size follows the axes' labels: laid out again until it holds.
                for (int pass = 0; pass < 3; ++pass) {
                    chart.redrawNow();
                    window->resize(size);
                    QCoreApplication::processEvents();
                }
                chart.redrawNow();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (size.width() == 1) {
                    // The three passes have to have settled: had the least size still been
                    // changing, the texts would be judged at a size the window doesn't keep.
                    ASSERT_EQ(window->size(), window->minimumSizeHint()) << behaviour;
                }
                ExpectAxisTextsWhole(chart, behaviour);
                // The read-out of every channel, as long as it gets, keeps to the window's width.
                const int least = window->minimumSize().width();
                MoveMouse(chart, chart.mapFromScene(chart.chart()->plotArea().center()));
                // Laid out from the label up, a turn for each widget on the way.
                for (int turn = 0; turn < 4; ++turn) {
                    QCoreApplication::processEvents();
                }
                EXPECT_EQ(window->minimumSize().width(), least) << behaviour;
                EXPECT_GE(window->Readout1->height(),
                          window->Readout1->heightForWidth(window->Readout1->width()))
                    << behaviour;
            }
        }

        // The channel list at the least size, its pane dragged as small as it goes.
        auto* split = window->findChild<QSplitter*>("AnalysisSplitter");
        ASSERT_NE(split, nullptr);
        // Handle 1 lies between the first pane and the second; Qt keeps handle 0 hidden.
        QSplitterHandle* handle = split->handle(1);
        const QPoint grip = handle->rect().center();
        // A whole window's width to the left, further than the pane can shrink, so the splitter
        // has to stop at its own limit.
        const QPoint far = grip - QPoint(window->width(), 0);
        for (const auto& [type, at, buttons] :
             {std::tuple{QEvent::MouseButtonPress, grip, Qt::LeftButton},
              std::tuple{QEvent::MouseMove, far, Qt::LeftButton},
              std::tuple{QEvent::MouseButtonRelease, far, Qt::NoButton}}) {
            QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        }
        QCoreApplication::processEvents();
        QTreeWidget* list = window->Channels1;
        // Through the base class, because QTreeView declares sizeHintForColumn protected, while
        // QAbstractItemView has it public.
        const QAbstractItemView* view = list;
        // A collapsed pane would have size 0 here.
        EXPECT_GE(split->sizes().front(), list->minimumWidth()) << u.behaviour << ": not collapsed";
        const int row = view->sizeHintForRow(0);
        EXPECT_GE(list->viewport()->height(), 6 * row) << u.behaviour;
        EXPECT_GE(list->viewport()->width(), view->sizeHintForColumn(0))
            << u.behaviour << ": every name whole";
        // The last channel of the last group is the hardest one to reach. After scrolling, its
        // whole row has to lie inside the viewport, not just a part of it.
        QTreeWidgetItem* group = list->topLevelItem(list->topLevelItemCount() - 1);
        QTreeWidgetItem* last = group->child(group->childCount() - 1);
        list->scrollToItem(last);
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(last))) << u.behaviour;
    }
}

} // namespace
} // namespace orvanta

/*
 * Checks the two layers behind the analysis view: a BeaconHistory that stores raw frames compactly
 * with their reception texts and stations, and an AnalysisTimeline that merges such a history with
 * the live RecordStore into rows ordered by time. The history tests append, sort and read back.
 * The timeline tests call rebuild first, then read rows and columns or feed in later store
 * records. Tagged beacons make this readable, since the tag is both a byte of the frame and the
 * value of channel 0. A randomized test compares rows and station table with a simple model kept
 * beside the real sources.
 */
#include "core/analysis_timeline.h"

#include "core/beacon_decoder.h"
#include "core/duplicate_merge.h"
#include "core/time_bases.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace orvanta {
namespace {

using test::TaggedBeacon;

// 2022-01-05 00:00:00 UTC
constexpr std::int64_t kJan5 = 1641340800000;

ReceptionTime At(std::int64_t utcMs, std::string text) { return {std::move(text), utcMs}; }

// The texts are all appended before the first is read, so stamps of known layouts and a free text
// share one history and must not disturb each other.
TEST(BeaconHistory, GivesBackEveryTextAsItsSourceGaveIt) {
    const struct {
        const char* behaviour;
        ReceptionTime rx;
    } cases[] = {
        {"a KISS log's stamp", At(kJan5 + 123, "2022-01-05 00:00:00.123 UTC")},
        {"a SatNOGS export's seconds", At(kJan5, "2022-01-05 00:00:00")},
        {"the clock's milliseconds", At(kJan5 + 7, "2022-01-05 00:00:00.007")},
        {"a text of another layout", At(kJan5, "2022-01-05 00:00:00   x")},
    };
    BeaconHistory history;
    for (const auto& c : cases) {
        ASSERT_TRUE(history.append(TaggedBeacon(1), c.rx)) << c.behaviour;
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(history.rxText(i), cases[i].rx.text) << cases[i].behaviour;
        TelemetryRecord r;
        history.record(i, r);
        EXPECT_EQ(r.RxUtcMs, cases[i].rx.utcMs) << cases[i].behaviour;
    }
    // A reception without a time is refused, and so is a frame of 141 bytes even though its time
    // is valid. Neither may leave a row behind, which the size check below confirms.
    EXPECT_FALSE(history.append(TaggedBeacon(1), {"no time", std::nullopt}));
    EXPECT_FALSE(history.append(std::vector<std::uint8_t>(141), At(kJan5, "x")));
    EXPECT_EQ(history.size(), std::size(cases));
}

// Tags 1 and 2 share a time and were appended in that order after the later tag 3, so the sort has
// to move rows and still be stable. One text is a plain stamp and two are free texts, so both
// kinds must travel with their frames.
TEST(BeaconHistory, SortsByTimeKeepingTextsWithTheirRecords) {
    BeaconHistory history;
    history.append(TaggedBeacon(3), At(kJan5 + 3000, "odd three"));
    history.append(TaggedBeacon(1), At(kJan5 + 1000, "2022-01-05 00:00:01"));
    history.append(TaggedBeacon(2), At(kJan5 + 1000, "odd two"));
    history.sortByTime();
    std::vector<std::string> texts;
    std::vector<int> tags;
    for (std::size_t i = 0; i < history.size(); ++i) {
        texts.push_back(history.rxText(i));
        // Index 35 is position 36 counted from 1, the byte that holds the tag.
        tags.push_back(history.frame(i)[35]);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"2022-01-05 00:00:01", "odd two", "odd three"}));
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3})) << "equal times keep their order";
    // Three records are allowed 224 bytes each; the strict limit of 160 is tested below with
    // 10,000 records and regular stamps.
    EXPECT_LE(history.memoryBytes() / history.size(), 160u + 64u);
}

TEST(BeaconHistory, EachRecordKeepsItsStationThroughSortsAndAppends) {
    BeaconHistory history;
    history.append(TaggedBeacon(2), At(kJan5 + 2000, "t"), "B-KP20");
    history.append(TaggedBeacon(1), At(kJan5 + 1000, "t"), "A-JO21");
    // The second history numbers its stations by itself. Going by first appearance, A-JO21 is 1
    // there but 2 in the first history, after B-KP20, so appending must translate the numbers and
    // not copy them.
    BeaconHistory more;
    more.append(TaggedBeacon(3), At(kJan5 + 3000, "t"));
    more.append(TaggedBeacon(4), At(kJan5 + 500, "t"), "A-JO21");
    more.append(TaggedBeacon(5), At(kJan5 + 4000, "t"), "C-IO91");
    history.append(std::move(more));
    history.sortByTime();
    std::vector<std::string> heardBy;
    for (std::size_t i = 0; i < history.size(); ++i) {
        TelemetryRecord r;
        // A stale name in the caller's record must be overwritten even when the reception has no
        // station, as tag 3 shows with its empty name.
        r.Station = "left over";
        history.record(i, r);
        EXPECT_EQ(r.Station, history.stations()[history.stationOf(i)]);
        heardBy.push_back(std::to_string(history.frame(i)[35]) + " " + r.Station);
    }
    EXPECT_EQ(heardBy,
              (std::vector<std::string>{"4 A-JO21", "1 A-JO21", "2 B-KP20", "3 ", "5 C-IO91"}));
    EXPECT_EQ(history.stations(), (std::vector<std::string>{"", "B-KP20", "A-JO21", "C-IO91"}))
        << "each name once, the empty one first";
    // Clearing also forgets the station names, so the next one follows the empty name directly.
    history.clear();
    history.append(TaggedBeacon(1), At(kJan5, "t"), "D-JO65");
    EXPECT_EQ(history.stations(), (std::vector<std::string>{"", "D-JO65"}));
}

// Two bytes number a row's station until the names outgrow them.
TEST(BeaconHistory, MoreStationsThanTwoBytesNumberKeepTheirNames) {
    BeaconHistory history;
    constexpr int kStations = 70000;
    // Names arrive from S69999 down to S0 while times rise with i, so sorting reverses the whole
    // history and row i must end up with S followed by i. Numbered by arrival after the empty
    // name, S0 would be 70000, past the 65535 that two bytes can hold.
    for (int i = kStations; i-- > 0;) {
        history.append(TaggedBeacon(1), At(kJan5 + i, "t"), "S" + std::to_string(i));
    }
    history.sortByTime();
    for (const int i : {0, 1, 65534, 65535, 65536, kStations - 1}) {
        TelemetryRecord r;
        history.record(static_cast<std::size_t>(i), r);
        EXPECT_EQ(r.Station, "S" + std::to_string(i));
    }
    // The extra one is the empty name, listed although no record here uses it.
    EXPECT_EQ(history.stations().size(), kStations + 1u);
}

TEST(BeaconHistory, ARecordTakesAtMost160Bytes) {
    BeaconHistory history;
    constexpr int kRecords = 10000;
    // Reserving the exact count first keeps spare capacity from growth out of the measured bytes.
    history.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        history.append(TaggedBeacon(static_cast<std::uint8_t>(i)),
                       At(kJan5 + i, UtcText(kJan5 + i) + " UTC"));
    }
    // The timeline adds four bytes of reference a record.
    EXPECT_LE(history.memoryBytes() / kRecords + 4, 160u);
}

// Holds the two inputs of a timeline side by side. The store is made with 0, which does not limit
// it to no records: the tests append several.
struct Sources {
    RecordStore store{0};
    BeaconHistory history;

    // Puts a tagged beacon into the store as a decoded record, with no time if utcMs is empty. The
    // station is set after decoding because the decoder is not given one.
    void toStore(std::uint8_t tag, std::optional<std::int64_t> utcMs, std::string station = {}) {
        TelemetryRecord* slot = store.append();
        DecodeBeacon(TaggedBeacon(tag), {"t", utcMs}, *slot);
        slot->Station = std::move(station);
    }
};

// Reads the tags of the rows in order, since a tagged beacon decodes to its tag in channel 0. The
// copy stays as it was when the timeline changes later.
std::vector<int> Channel0(AnalysisTimeline& timeline) {
    const auto& column = timeline.column(0);
    return std::vector<int>(column.begin(), column.end());
}

// In time order the frames are 1, 1, 1 at 0, 10 and 20 s, 2 at 50 s, and 4 at 100 and 131 s. The
// later two 1s merge into the first, while 31 s is outside the default window and keeps both 4s.
// Tag 9 has no time, so it is counted as untimed and gets no row.
TEST(AnalysisTimeline, MergesBothSourcesByTimeAndCountsTheCopies) {
    Sources s;
    s.history.append(TaggedBeacon(1), At(kJan5, "a"));
    s.history.append(TaggedBeacon(1), At(kJan5 + 10'000, "b")); // another station
    s.history.append(TaggedBeacon(4), At(kJan5 + 100'000, "c"));
    s.toStore(2, kJan5 + 50'000);
    s.toStore(4, kJan5 + 131'000); // 31 s after the history's copy
    s.toStore(9, std::nullopt);
    s.toStore(1, kJan5 + 20'000); // the history's frame heard again, decoded in the store
    AnalysisTimeline timeline;
    timeline.rebuild(&s.store, &s.history, kDefaultDuplicateWindowMs);
    EXPECT_EQ(Channel0(timeline), (std::vector<int>{1, 2, 4, 4}));
    EXPECT_EQ(timeline.merged(), 2u);
    EXPECT_EQ(timeline.untimed(), 1u);
    // Store records are numbered from 1, and row 1 is tag 2, the first one put in the store.
    EXPECT_EQ(timeline.storeRecord(1), 1) << "the store's first record";
    EXPECT_EQ(timeline.storeRecord(0), std::nullopt) << "a row of the history";
}

TEST(AnalysisTimeline, LiveRecordsExtendTheRowsAndTheirColumns) {
    Sources s;
    s.toStore(1, kJan5);
    AnalysisTimeline timeline;
    timeline.rebuild(&s.store, nullptr, kDefaultDuplicateWindowMs);
    // Reading the column before new records arrive matters: the timeline must then extend or
    // remake a column it has already handed out.
    EXPECT_EQ(Channel0(timeline), (std::vector<int>{1}));
    s.toStore(2, kJan5 + 1000);
    s.toStore(2, kJan5 + 2000); // a copy
    s.toStore(3, kJan5 + 3000);
    timeline.takeNewStoreRecords();
    EXPECT_EQ(Channel0(timeline), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(timeline.merged(), 1u);
    s.toStore(0, kJan5 - 5000); // older than all: the order is made again
    timeline.takeNewStoreRecords();
    EXPECT_EQ(Channel0(timeline), (std::vector<int>{0, 1, 2, 3}));
    // The store now holds one record where five had been taken, so the timeline must drop its old
    // rows and not wait for a sixth.
    s.store.reset();
    s.toStore(7, kJan5);
    timeline.takeNewStoreRecords();
    EXPECT_EQ(Channel0(timeline), (std::vector<int>{7})) << "a replaced store";
}

// Against the rules read plainly: all receptions by time, the history's first at equal times.
// A row is a copy when an earlier shown row within the window has the same frame (and, without
// unique frames, the same station); a frame of the station table is a set of receptions of the
// same frame joined pairwise within the window, whoever heard them. Few tags, stations and
// close times make copies across both sources, chains of copies and equal times common.
TEST(AnalysisTimeline, RowsAndStationsFollowThePlainRules) {
    // The fixed seed makes every run draw the same trials, so the trial number in a failure
    // message is enough to reproduce it.
    std::minstd_rand rng(21);
    // Times are multiples of 5 s, so differences of exactly 30 s and 20 s do occur. Both limits
    // are inclusive: 30 s still joins two copies, and 20 s still continues a stretch of
    // receptions.
    constexpr std::int64_t kWindow = 30'000;
    constexpr std::int64_t kGap = 20'000;
    const std::string names[] = {"", "A-JO21", "B-KP20"};
    for (int trial = 0; trial < 400; ++trial) {
        Sources s;
        struct Row {
            std::int64_t utcMs;
            int tag;
            bool fromStore;
            int station;
        };
        // The model: each reception put into a source is also recorded here, and the expected
        // results are computed from this list.
        std::vector<Row> rows;
        const int historyRows = static_cast<int>(rng() % 40);
        for (int i = 0; i < historyRows; ++i) {
            // Out of order now and then, as a history that was never sorted.
            const std::int64_t t = kJan5 + 5000LL * static_cast<std::int64_t>(rng() % 30);
            const int tag = static_cast<int>(rng() % 3);
            const int station = static_cast<int>(rng() % 3);
            s.history.append(TaggedBeacon(static_cast<std::uint8_t>(tag)), At(t, "h"),
                             names[station]);
            rows.push_back({t, tag, false, station});
        }
        // Even trials sort the history first; odd ones leave it out of order, so rebuild has to
        // order it by itself. The model is sorted in the same stable way to keep equal times
        // aligned.
        if (trial % 2 == 0) {
            s.history.sortByTime();
            std::stable_sort(rows.begin(), rows.end(),
                             [](const Row& a, const Row& b) { return a.utcMs < b.utcMs; });
        }
        const int storeRows = static_cast<int>(rng() % 12);
        for (int i = 0; i < storeRows; ++i) {
            const std::int64_t t = kJan5 + 5000LL * static_cast<std::int64_t>(rng() % 30);
            const int tag = static_cast<int>(rng() % 3);
            const int station = static_cast<int>(rng() % 3);
            s.toStore(static_cast<std::uint8_t>(tag), t, names[station]);
            rows.push_back({t, tag, true, station});
        }
        // History rows were pushed before store rows, so a stable sort leaves them first at equal
        // times.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.utcMs < b.utcMs; });

        // Every third trial merges copies only within one station; the others merge across
        // stations.
        AnalysisTimeline::RowRule rule{kWindow, trial % 3 != 0, {}};
        // One trial in four hides a station, possibly the nameless one. In the others -1 matches
        // no station, so nothing is hidden.
        const int hidden = trial % 4 == 1 ? static_cast<int>(rng() % 3) : -1;
        if (hidden >= 0) {
            rule.hidden.insert(names[hidden]);
        }
        // Hiding comes before merging, so a hidden reception cannot absorb a shown one as its
        // copy.
        std::vector<Row> shown;
        for (const Row& r : rows) {
            if (r.station != hidden) {
                shown.push_back(r);
            }
        }
        // A view that offers the rows' times by index without copying them.
        struct Times {
            const std::vector<Row>* rows;
            std::size_t size() const { return rows->size(); }
            std::int64_t operator[](std::size_t i) const { return (*rows)[i].utcMs; }
        };
        // The key narrows the candidates by tag alone, and the second function decides with the
        // station when the rule asks for it. The result holds indices into shown, not into rows.
        const auto kept = MergeDuplicates(
            Times{&shown}, [&](std::size_t i) { return static_cast<std::uint64_t>(shown[i].tag); },
            [&](std::size_t a, std::size_t b) {
                return shown[a].tag == shown[b].tag &&
                       (rule.acrossStations || shown[a].station == shown[b].station);
            },
            kWindow);

        AnalysisTimeline timeline;
        timeline.rebuild(&s.store, &s.history, rule);
        const std::string where = "trial " + std::to_string(trial);
        // Stops the test on a mismatch, because the loop below uses the expected count to index
        // the timeline.
        ASSERT_EQ(timeline.size(), kept.size()) << where;
        EXPECT_EQ(timeline.merged(), shown.size() - kept.size()) << where;
        EXPECT_EQ(timeline.hidden(), rows.size() - shown.size()) << where;
        const ChannelColumn& tags = timeline.column(0);
        for (std::size_t row = 0; row < kept.size(); ++row) {
            const Row& want = shown[kept[row]];
            const std::string at = where + " row " + std::to_string(row);
            ASSERT_EQ(timeline.utcMs(row), want.utcMs) << at;
            ASSERT_EQ(tags[row], want.tag) << at;
            ASSERT_EQ(timeline.storeRecord(row).has_value(), want.fromStore) << at;
            // Compared by name because the timeline may number its stations in another order than
            // this test does.
            ASSERT_EQ(timeline.stations()[timeline.stationOf(row)], names[want.station]) << at;
        }

        // The station table, from every reception whatever the rule hides or merges.
        std::vector<std::size_t> frameOf(rows.size());
        // Every reception starts as a frame of its own, and joining links one root to another.
        std::iota(frameOf.begin(), frameOf.end(), 0);
        const auto root = [&](std::size_t i) {
            while (frameOf[i] != i) {
                i = frameOf[i];
            }
            return i;
        };
        // Joining is transitive: the same tag at 0, 30 and 60 s is one frame although its ends are
        // 60 s apart. The rows are sorted, so the difference is never negative.
        for (std::size_t a = 0; a < rows.size(); ++a) {
            for (std::size_t b = a + 1; b < rows.size(); ++b) {
                if (rows[a].tag == rows[b].tag && rows[b].utcMs - rows[a].utcMs <= kWindow) {
                    frameOf[root(b)] = root(a);
                }
            }
        }
        std::map<std::size_t, std::set<int>> heardBy;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            heardBy[root(i)].insert(rows[i].station);
        }
        const AnalysisTimeline::StationTable table = timeline.tabulateStations(kGap);
        EXPECT_EQ(table.frames, heardBy.size()) << where;
        std::size_t listed = 0;
        for (int station = 0; station < 3; ++station) {
            // A frame counts once for a station however often that station heard it, and counts as
            // only its own when no other station did.
            std::size_t frames = 0;
            std::size_t only = 0;
            std::vector<std::pair<std::int64_t, std::int64_t>> receptions;
            for (const auto& [frame, stations] : heardBy) {
                frames += stations.contains(station) ? 1 : 0;
                only += stations == std::set<int>{station} ? 1 : 0;
            }
            for (const Row& r : rows) {
                if (r.station != station) {
                    continue;
                }
                // With the gap of 20 s, receptions at 0, 20 and 45 s give the stretches 0 to 20
                // and 45 to 45. Copies count here too, since each is a reception.
                if (receptions.empty() || r.utcMs - receptions.back().second > kGap) {
                    receptions.emplace_back(r.utcMs, r.utcMs);
                } else {
                    receptions.back().second = r.utcMs;
                }
            }
            const auto found =
                std::find_if(table.stations.begin(), table.stations.end(),
                             [&](const auto& t) { return t.name == names[station]; });
            // A station that heard nothing must be missing from the table, not listed with zeros.
            // Past this point receptions has at least one entry, so front and back are valid.
            if (frames == 0) {
                EXPECT_EQ(found, table.stations.end()) << where << " station " << station;
                continue;
            }
            ++listed;
            ASSERT_NE(found, table.stations.end()) << where << " station " << station;
            EXPECT_EQ(found->frames, frames) << where << " station " << station;
            EXPECT_EQ(found->onlyHere, only) << where << " station " << station;
            EXPECT_EQ(found->firstMs, receptions.front().first) << where;
            EXPECT_EQ(found->lastMs, receptions.back().second) << where;
            EXPECT_EQ(found->receptions, receptions) << where << " station " << station;
        }
        // Catches entries in the table beyond the stations looked up above.
        EXPECT_EQ(table.stations.size(), listed) << where;
    }
}

// Enough rows for the column to be decoded in slices on several threads, with store records
// among them: every row must hold its own frame's value, at the slices' edges too.
TEST(AnalysisTimeline, AColumnOfAMissionHoldsEveryRowsOwnValue) {
    Sources s;
    std::minstd_rand rng(9);
    constexpr int kRecords = 300'000;
    s.history.reserve(kRecords);
    std::vector<std::uint8_t> frame(kBeaconLength);
    for (int i = 0; i < kRecords; ++i) {
        // Random bytes make equal frames practically impossible, so no row merges and the size
        // below is exact.
        for (auto& b : frame) {
            b = static_cast<std::uint8_t>(rng());
        }
        s.history.append(frame, At(kJan5 + 1000LL * i, "t"));
    }
    // The half seconds place these at rows 1 and 200,002, so from there on a row's number differs
    // from its index in the history by one, then by two.
    s.toStore(1, kJan5 + 500);
    s.toStore(2, kJan5 + 200'000'500LL);
    AnalysisTimeline timeline;
    timeline.rebuild(&s.store, &s.history, kDefaultDuplicateWindowMs);
    ASSERT_EQ(timeline.size(), kRecords + 2u);
    for (const int channel : {0, 15, 43, 60}) {
        const ChannelColumn& column = timeline.column(channel);
        TelemetryRecord record;
        for (std::size_t row = 0; row < timeline.size(); ++row) {
            // The whole record is decoded row by row as the reference for the column, which is
            // decoded in bulk.
            timeline.record(row, record);
            ASSERT_EQ(column[row], record.Value[static_cast<std::size_t>(channel)])
                << "channel " << channel << " row " << row;
        }
    }
}

} // namespace
} // namespace orvanta

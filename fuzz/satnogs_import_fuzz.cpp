// A SatNOGS export of any text: the counts and every record equal those of a slow reading of
// the same rules, whose frames are built with HexTextToNumber pair by pair. Under the network
// archive's header each record has the station its line ends with.
#include "fuzz_check.h"

#include "core/beacon_decoder.h"
#include "core/time_bases.h"
#include "intake/satnogs_import.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orvanta;

// Runs ImportSatnogsCsv on the input, works the result out a second time and stops on the first
// difference. KeptLines splits the text and removes repeats in file order; the entry point then
// walks that list backwards, sorts out lines that are no frame and appends the beacons to a second
// store of the same capacity, so both stores must refuse the same ones. The reference itself calls
// ParseUtcText, HexTextToNumber and AppendBeacon, so it is no independent check of those three.
constexpr int kCapacity = 100;

// The whole line is kept beside its parts because repeats under the archive's header are compared
// on it and ObserverOf reads the station from it.
struct ReferenceLine {
    std::string time;
    std::string frame;
    std::string line;
};

// Non-empty lines, CR LF or LF ended, without adjacent repeats of time and frame text; under
// the archive's header, of the whole line.
std::vector<ReferenceLine> KeptLines(const std::string& text, int& lines, bool& observers) {
    std::vector<ReferenceLine> kept;
    lines = 0;
    observers = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Takes off one CR at most, so a line holding just CR LF becomes empty and is not counted.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        ++lines;
        // The header is looked for in the first non-empty line, which still counts as a line and
        // is kept like the others.
        if (lines == 1) {
            observers = line == kObserverHeader;
        }
        // The time is the first 19 characters, and the one after it is passed over unchecked:
        // "2024-01-02 03:04:05|AB|x" gives the frame "AB" once the next line cuts at the bar. A
        // line of 20 characters or fewer gets an empty frame.
        ReferenceLine l{line.substr(0, 19), line.size() > 20 ? line.substr(20) : std::string(), line};
        l.frame = l.frame.substr(0, l.frame.find('|'));
        // Compares with the last kept line alone: A, A, B, A keeps A, B, A.
        if (!kept.empty() && kept.back().time == l.time && kept.back().frame == l.frame &&
            (!observers || kept.back().line == line)) {
            continue;
        }
        kept.push_back(l);
    }
    return kept;
}

bool IsHexRun(const std::string& hex) {
    if (hex.empty() || hex.size() % 2 == 1) {
        return false;
    }
    return std::all_of(hex.begin(), hex.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool IsHeaderLine(const std::string& text) {
    const std::string first = text.substr(0, text.find('|'));
    return !first.empty() && std::all_of(first.begin(), first.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == ' ' || c == '_';
    });
}

// Everything after the fourth '|', with "\\", "\n" and "\r" read back.
std::string ObserverOf(const std::string& line) {
    std::size_t at = 0;
    for (int bar = 0; bar < 4; ++bar) {
        at = line.find('|', at);
        if (at == std::string::npos) {
            return {};
        }
        ++at;
    }
    std::string observer;
    for (std::size_t i = at; i < line.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and stays as it is.
        if (line[i] != '\\' || i + 1 == line.size()) {
            observer += line[i];
            continue;
        }
        const char c = line[++i];
        observer += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return observer;
}

// Needs text that passed IsHexRun: with an odd length the last pair would be a single digit.
std::vector<std::uint8_t> FrameOf(const std::string& hex) {
    std::vector<std::uint8_t> frame;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        frame.push_back(static_cast<std::uint8_t>(HexTextToNumber(hex.substr(i, 2))));
    }
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RecordStore store(kCapacity);
    ReceptionTime rx;
    int lastDone = 0;
    int progressTotal = -1;
    const SatnogsCounts counts = ImportSatnogsCsv(store, rx, text, [&](int done, int total) {
        // Progress must come at 100, 200 and so on, without a gap or repeat.
        FUZZ_REQUIRE(done % 100 == 0 && done == lastDone + 100 && done <= total);
        lastDone = done;
        progressTotal = total;
    });

    int lines = 0;
    bool observers = false;
    const std::vector<ReferenceLine> kept = KeptLines(text, lines, observers);
    FUZZ_REQUIRE(counts.lines == lines);
    FUZZ_REQUIRE(counts.kept == static_cast<int>(kept.size()));
    FUZZ_REQUIRE(progressTotal == -1 || progressTotal == counts.kept);
    // With 250 kept lines the last call reports 200; below 100 there is none, and progressTotal
    // stays -1.
    FUZZ_REQUIRE(lastDone == counts.kept / 100 * 100);

    // Oldest first: the last kept line is decoded first.
    RecordStore reference(kCapacity);
    std::vector<std::string> stations;
    int referenceDropped = 0;
    int skipped = 0;
    std::string lastTime;
    for (auto l = kept.rbegin(); l != kept.rend(); ++l) {
        if (!ParseUtcText(l->time) || !IsHexRun(l->frame)) {
            // Walking backwards, the file's first line comes last; there alone a header is
            // forgiven.
            const bool header = l == std::prev(kept.rend()) && IsHeaderLine(l->line);
            skipped += header ? 0 : 1;
            continue;
        }
        // Set before the length check, so a valid frame of another length still moves the
        // reception time, though it counts as neither skipped nor dropped.
        lastTime = l->time;
        const std::vector<std::uint8_t> frame = FrameOf(l->frame);
        if (frame.size() != kBeaconLength) {
            continue;
        }
        if (AppendBeacon(reference, frame, {l->time, ParseUtcText(l->time)})) {
            // Pushed for accepted beacons only, which keeps station n - 1 in step with record n.
            stations.push_back(observers ? ObserverOf(l->line) : std::string());
        } else {
            ++referenceDropped;
        }
    }
    FUZZ_REQUIRE(counts.skipped == skipped);
    FUZZ_REQUIRE(SatnogsCountsText(counts) ==
                 "records from SatNOGS: " + std::to_string(lines) + "\r\nafter removing duplicates: " +
                     std::to_string(kept.size()) + "\r\n" +
                     (skipped > 0 ? std::to_string(skipped) + " lines skipped: not a frame\r\n"
                                  : ""));
    FUZZ_REQUIRE(counts.beacons == store.count());
    FUZZ_REQUIRE(store.count() == reference.count());
    FUZZ_REQUIRE(counts.dropped == referenceDropped);
    for (int n = 1; n <= store.count(); ++n) {
        const TelemetryRecord& got = store.record(n);
        const TelemetryRecord& want = reference.record(n);
        FUZZ_REQUIRE(got.RxTime == want.RxTime && got.RxUtcMs == want.RxUtcMs);
        FUZZ_REQUIRE(got.Value == want.Value);
        FUZZ_REQUIRE(got.ObcTime == want.ObcTime && got.Ch33Text == want.Ch33Text);
        FUZZ_REQUIRE(got.Station == stations[static_cast<std::size_t>(n - 1)]);
    }
    FUZZ_REQUIRE(lastTime.empty() ? rx.text.empty() : rx.text == lastTime);
    return 0;
}

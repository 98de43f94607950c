/*
 * Stores received frames in one text file per UTC day and remembers which time spans have been
 * fetched to the end. The state file beside the folder lists these spans and the day files that
 * still need sorting. open() comes first: it takes the lock, loads the state and sorts the days
 * that a stopped run left marked; without it, the next write of the state would lose the earlier
 * spans. store() then appends frames not seen before, markComplete() records a span, and sort()
 * rewrites the marked days newest first. read() returns a span's frames oldest first.
 */
#include "uplink/network_archive.h"

#include "intake/satnogs_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace orvanta {
namespace {

constexpr std::int64_t kUsPerSecond = 1000000;
constexpr std::int64_t kUsPerDay = 86400 * kUsPerSecond;

// Division rounding down, where C++ rounds towards zero. A time of -1 µs thus falls on day -1,
// 1969-12-31, and not on day 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Exactly count digits from at on, without sign or blanks; empty when the text is too short or
// holds another character. The int has room for the callers' widths of up to six digits.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// value as width digits, leading zeros first.
std::string Padded(long long value, int width) {
    // Filled from the right, so digits beyond the width are lost: 7 in two places gives 07, but
    // 10000 in four gives 0000.
    std::string text(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    }
    return text;
}

struct Civil {
    // "yyyy-MM-dd" and "HH:mm:ss"
    std::string date;
    std::string time;
    // The microseconds within the second, 0 to 999999.
    std::int64_t micro = 0;
};

Civil CivilOf(std::int64_t utcUs) {
    using namespace std::chrono;
    const std::int64_t dayNumber = FloorDiv(utcUs, kUsPerDay);
    // Not negative, because dayNumber was rounded down. For -1 µs it is 86399999999, which gives
    // 23:59:59 and 999999 µs on 1969-12-31.
    const std::int64_t us = utcUs - dayNumber * kUsPerDay;
    const std::int64_t second = us / kUsPerSecond;
    const year_month_day ymd{sys_days{days{dayNumber}}};
    return {Padded(static_cast<int>(ymd.year()), 4) + '-' +
                Padded(static_cast<unsigned>(ymd.month()), 2) + '-' +
                Padded(static_cast<unsigned>(ymd.day()), 2),
            Padded(second / 3600, 2) + ':' + Padded(second / 60 % 60, 2) + ':' +
                Padded(second % 60, 2),
            us % kUsPerSecond};
}

// The day number of "yyyy-MM-dd_xw3_network.csv"; empty for a name that is no real date.
std::optional<std::int64_t> DayOfFileName(std::string_view name) {
    // The length is tested first: the two index accesses and substr(10) need at least ten
    // characters.
    if (name.size() < 10 || name[4] != '-' || name[7] != '-' ||
        name.substr(10) != "_xw3_network.csv") {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t width, auto& out) {
        const char* from = name.data() + at;
        const auto [end, ec] = std::from_chars(from, from + width, out);
        // from_chars stops at the first character that is no digit, so the end is compared as
        // well; otherwise "1x" would pass as 1.
        return ec == std::errc() && end == from + width;
    };
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{m}, day{d}};
    // Refuses dates such as 2023-02-30, whose parts are numbers but which the calendar lacks.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return sys_days{ymd}.time_since_epoch().count();
}

// Hexadecimal digits in any case compare alike.
std::string FrameKey(const NetworkFrame& f) {
    // Time, observer and frame bytes make a frame the same one; the observation id and the wording
    // of the timestamp do not count. The separators keep neighbouring fields apart, as time 1 with
    // observer 23 would otherwise equal time 12 with observer 3.
    std::string key = std::to_string(f.utcUs);
    key += '\x1f';
    key += f.observer;
    key += '\x1f';
    for (const char c : f.frame) {
        key += c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

QString Path(const std::string& folder, const std::string& name) {
    return QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name));
}

bool ReadWhole(const QString& path, QByteArray& bytes, std::string& problem) {
    QFile file(path);
    // A missing file reads as an empty one, which is the normal case for the state of a new
    // archive and for a day without frames so far.
    if (!file.exists()) {
        bytes.clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        problem = "cannot read " + path.toStdString() + ": " + file.errorString().toStdString();
        return false;
    }
    bytes = file.readAll();
    return true;
}

template <typename Each> void ForEachLine(const QByteArray& bytes, Each each) {
    // The views handed to each point into bytes and hold no line end; whatever is to outlive bytes
    // must be copied.
    std::string_view rest(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        // A line without its end is one a stopped fetch left half written.
        if (lf == std::string_view::npos) {
            return;
        }
        each(rest.substr(0, lf));
        rest.remove_prefix(lf + 1);
    }
}

} // namespace

std::optional<std::int64_t> ParseNetworkTime(std::string_view text) {
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = Digits(text, 17, 2);
    // The digits at 17 and 18 were found, so the text has at least 19 characters and the index
    // accesses here stay inside it. A leap second, written as 60, is refused.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':' || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{*year}, std::chrono::month{unsigned(*month)},
                             std::chrono::day{unsigned(*day)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t micro = 0;
    if (at < text.size() && text[at] == '.') {
        std::size_t n = 0;
        while (at + 1 + n < text.size() && text[at + 1 + n] >= '0' && text[at + 1 + n] <= '9') {
            ++n;
        }
        if (n == 0 || n > 6) {
            return std::nullopt;
        }
        micro = *Digits(text, at + 1, n);
        // The fraction is scaled up to microseconds: ".5" is read as 5 and becomes 500000. More
        // than six digits were refused above instead of being rounded.
        for (std::size_t i = n; i < 6; ++i) {
            micro *= 10;
        }
        at += 1 + n;
    }
    std::int64_t offset = 0;
    const std::string_view zone = text.substr(at);
    // A time without a zone is taken as UTC.
    if (zone == "Z" || zone.empty()) {
    } else if ((zone[0] == '+' || zone[0] == '-') && (zone.size() == 6 || zone.size() == 5)) {
        // Both +01:30 and +0130 are read; the minutes start at 4 with the colon and at 3 without
        // it.
        const std::size_t minutesAt = zone.size() == 6 ? 4 : 3;
        const auto h = Digits(zone, 1, 2);
        const auto m = Digits(zone, minutesAt, 2);
        if (!h || !m || (zone.size() == 6 && zone[3] != ':') || *h > 23 || *m > 59) {
            return std::nullopt;
        }
        offset = (*h * 3600 + *m * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t days = sys_days{ymd}.time_since_epoch().count();
    // Local time is ahead of UTC by the offset, so it is subtracted: 01:30:00+01:30 is 00:00:00
    // UTC.
    return (days * 86400 + *hour * 3600 + *minute * 60 + *second - offset) * kUsPerSecond + micro;
}

std::string NetworkTimeText(std::int64_t utcUs) {
    // The fraction is left out when it is zero, else it has six digits: 1500000 gives
    // 1970-01-01T00:00:01.500000Z.
    const Civil c = CivilOf(utcUs);
    return c.date + 'T' + c.time + (c.micro != 0 ? '.' + Padded(c.micro, 6) : std::string()) + 'Z';
}

std::vector<TimeSpan> MergeSpans(std::vector<TimeSpan> spans) {
    // Spans include their begin but not their end, so one whose end is not after its begin holds
    // nothing.
    std::erase_if(spans, [](const TimeSpan& s) { return s.end <= s.begin; });
    std::sort(spans.begin(), spans.end(),
              [](const TimeSpan& a, const TimeSpan& b) { return a.begin < b.begin; });
    std::vector<TimeSpan> merged;
    for (const TimeSpan& s : spans) {
        // Spans that merely touch are joined as well: 0 to 10 and 10 to 20 become 0 to 20. The
        // larger end is kept because a span may lie wholly inside the one before it.
        if (!merged.empty() && s.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, s.end);
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

// Relies on complete being in order and without overlaps, as MergeSpans leaves it. With 0 to 10
// and 20 to 30 complete, a wanted 5 to 40 lacks 10 to 20 and 30 to 40: from moves from 5 to 10 and
// then to 30, and the rest is added after the loop.
std::vector<TimeSpan> MissingSpans(const std::vector<TimeSpan>& complete, TimeSpan wanted) {
    std::vector<TimeSpan> missing;
    std::int64_t from = wanted.begin;
    for (const TimeSpan& s : complete) {
        if (s.end <= from || s.begin >= wanted.end) {
            continue;
        }
        if (s.begin > from) {
            missing.push_back({from, s.begin});
        }
        from = std::max(from, s.end);
    }
    if (from < wanted.end) {
        missing.push_back({from, wanted.end});
    }
    return missing;
}

std::string NetworkArchiveLine(const NetworkFrame& f) {
    const Civil c = CivilOf(f.utcUs);
    // The first column is the time in UTC to the whole second. The exact time is in the fourth,
    // the timestamp as it was received. Frame and timestamp go in unchanged, so neither may hold a
    // '|' or a line end.
    std::string line = c.date + ' ' + c.time + '|' + f.frame + '|' +
                       (f.observationId ? std::to_string(*f.observationId) : std::string()) + '|' +
                       f.timestamp + '|';
    AppendObserverColumn(line, f.observer);
    return line + '\n';
}

std::optional<NetworkFrame> ParseNetworkArchiveLine(std::string_view line) {
    std::string_view fields[4];
    // Takes the four columns that end in a '|'; what remains of the line is the observer's column.
    for (std::string_view& field : fields) {
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos) {
            return std::nullopt;
        }
        field = line.substr(0, bar);
        line.remove_prefix(bar + 1);
    }
    NetworkFrame f;
    // The time comes from the timestamp column, which can hold fractions of a second; the first
    // column is not read back.
    const auto utcUs = ParseNetworkTime(fields[3]);
    if (!utcUs || fields[1].empty()) {
        return std::nullopt;
    }
    f.utcUs = *utcUs;
    f.timestamp = fields[3];
    f.frame = fields[1];
    // An empty id is allowed and stays unset, while one that is not wholly a number refuses the
    // line. Callers skip refused lines, so sortDay() does not write them back.
    if (!fields[2].empty()) {
        std::int64_t id = 0;
        const auto [end, ec] =
            std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), id);
        if (ec != std::errc() || end != fields[2].data() + fields[2].size()) {
            return std::nullopt;
        }
        f.observationId = id;
    }
    f.observer = ObserverOfColumn(line);
    return f;
}

NetworkArchive::NetworkArchive(std::string folder)
    : folder_(std::move(folder)), statePath_(StatePath(folder_)) {}

// Destroying the archive also releases the lock, as QLockFile unlocks in its destructor.
NetworkArchive::~NetworkArchive() = default;

std::string NetworkArchive::StatePath(const std::string& folder) {
    std::string base = folder;
    // Without this, data/net/ would put the state inside the folder as data/net/.fetched and not
    // beside it as data/net.fetched. A lone / is kept.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base + ".fetched";
}

std::string NetworkArchive::DayFileName(std::int64_t utcUs) {
    return CivilOf(utcUs).date + "_xw3_network.csv";
}

bool NetworkArchive::open(std::string& problem) {
    // Two fetches into one archive would each store what the other did.
    const QString lockPath = QString::fromStdString(statePath_ + ".lock");
    // The lock file cannot be created in a folder that does not exist, so its parent is made
    // first.
    QDir().mkpath(QFileInfo(lockPath).absolutePath());
    lock_ = std::make_unique<QLockFile>(lockPath);
    // With a timeout of 0 a held lock fails at once instead of waiting for the other run to end.
    if (!lock_->tryLock(0)) {
        problem = lock_->error() == QLockFile::LockFailedError
                      ? "another fetch is using the archive " + folder_
                      : "cannot write " + statePath_ + ".lock";
        lock_.reset();
        return false;
    }
    QByteArray state;
    if (!ReadWhole(QString::fromStdString(statePath_), state, problem)) {
        return false;
    }
    std::vector<TimeSpan> spans;
    ForEachLine(state, [&](std::string_view line) {
        if (line.starts_with("complete ")) {
            TimeSpan s;
            // 9 is the length of "complete " with its blank. A line whose numbers cannot be read
            // is passed over, so its span counts as not fetched.
            const char* p = line.data() + 9;
            const char* end = line.data() + line.size();
            const auto first = std::from_chars(p, end, s.begin);
            if (first.ec == std::errc() && first.ptr < end && *first.ptr == ' ' &&
                std::from_chars(first.ptr + 1, end, s.end).ec == std::errc()) {
                spans.push_back(s);
            }
        } else if (line.starts_with("unsorted ")) {
            unsorted_.insert(std::string(line.substr(9)));
        }
    });
    complete_ = MergeSpans(std::move(spans));
    // Days still marked are sorted before store() can append to them; new lines would otherwise be
    // joined to a half-written last line.
    return sort(problem);
}

NetworkArchive::Day* NetworkArchive::day(const std::string& name, std::string& problem) {
    // A day's file is read once and its keys then stay in memory, where store() adds to them. This
    // holds as long as no one else writes the file, which the lock is for.
    if (const auto it = days_.find(name); it != days_.end()) {
        return &it->second;
    }
    const QString path = Path(folder_, name);
    QByteArray bytes;
    if (!ReadWhole(path, bytes, problem)) {
        return nullptr;
    }
    Day d;
    ForEachLine(bytes, [&](std::string_view line) {
        if (const auto f = ParseNetworkArchiveLine(line)) {
            d.keys.insert(FrameKey(*f));
        }
    });
    return &days_.emplace(name, std::move(d)).first->second;
}

bool NetworkArchive::store(const std::vector<NetworkFrame>& frames, int& added,
                           std::string& problem) {
    added = 0;
    std::map<std::string, std::string> appends;
    for (const NetworkFrame& f : frames) {
        const std::string name = DayFileName(f.utcUs);
        Day* d = day(name, problem);
        if (d == nullptr) {
            return false;
        }
        // The insertion also catches a frame that occurs twice within frames. New lines are
        // gathered by day, so that a file is opened once per call.
        if (d->keys.insert(FrameKey(f)).second) {
            appends[name] += NetworkArchiveLine(f);
            ++added;
        }
    }
    bool marked = false;
    for (const auto& [name, lines] : appends) {
        // insert stands left of || so that it runs for every day; behind marked it would be
        // skipped once one day was new. marked ends up true when at least one day was not yet
        // listed in the state file.
        marked = unsorted_.insert(name).second || marked;
    }
    if (!appends.empty() && !QDir().mkpath(QString::fromStdString(folder_))) {
        problem = "cannot create the folder " + folder_;
        return false;
    }
    // Marked before the lines go in: a fetch stopped after them leaves the day to be sorted,
    // which also drops a line it left half written.
    if (marked && !writeState(problem)) {
        return false;
    }
    for (const auto& [name, lines] : appends) {
        QFile file(Path(folder_, name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            problem = "cannot write " + file.fileName().toStdString() + ": " +
                      file.errorString().toStdString();
            return false;
        }
        // The header goes in with the first lines of a new or empty file.
        const QByteArray text =
            (file.size() == 0 ? QByteArray(kHeader.data(), kHeader.size()) : QByteArray()) +
            QByteArray(lines.data(), static_cast<qsizetype>(lines.size()));
        // flush() hands the buffered bytes to the system here, so that a full disk is noticed and
        // not lost when the file closes.
        if (file.write(text) != text.size() || !file.flush()) {
            problem = "cannot write " + file.fileName().toStdString() + ": " +
                      file.errorString().toStdString();
            return false;
        }
    }
    return true;
}

// To be called once the span's frames are stored: a stop before this leaves the span missing, and
// frames fetched again are then dropped by their keys. Merging joins the span to neighbours it
// touches, which keeps the list short.
bool NetworkArchive::markComplete(TimeSpan span, std::string& problem) {
    std::vector<TimeSpan> spans = complete_;
    spans.push_back(span);
    complete_ = MergeSpans(std::move(spans));
    return writeState(problem);
}

bool NetworkArchive::writeState(std::string& problem) {
    std::string text = "# orvanta-decode --fetch-network: microseconds fetched to the end, and "
                       "day files to sort\n";
    for (const TimeSpan& s : complete_) {
        text += "complete " + std::to_string(s.begin) + ' ' + std::to_string(s.end) + '\n';
    }
    for (const std::string& name : unsorted_) {
        text += "unsorted " + name + '\n';
    }
    // Whole or not at all, so that a stop in the middle keeps the last state: renamed over
    // the old one. Written after every page, so without QSaveFile's wait for the disk, which
    // guards against a power cut rather than a stop.
    const std::string fresh = statePath_ + ".new";
    QFile file(QString::fromStdString(fresh));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.flush()) {
        problem = "cannot write " + fresh + ": " + file.errorString().toStdString();
        return false;
    }
    file.close();
    // std::rename replaces an existing file on POSIX systems, whereas QFile::rename refuses when
    // the target is there.
    if (std::rename(fresh.c_str(), statePath_.c_str()) != 0) {
        problem = "cannot write " + statePath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool NetworkArchive::sortDay(const std::string& name, std::string& problem) {
    const QString path = Path(folder_, name);
    QByteArray bytes;
    if (!ReadWhole(path, bytes, problem)) {
        return false;
    }
    std::vector<NetworkFrame> frames;
    std::unordered_set<std::string> keys;
    ForEachLine(bytes, [&](std::string_view line) {
        // The first of several equal frames stays. A half-written line, or one that cannot be
        // parsed, is left out of the new file.
        if (auto f = ParseNetworkArchiveLine(line); f && keys.insert(FrameKey(*f)).second) {
            frames.push_back(std::move(*f));
        }
    });
    // Newest first; frames of the same time keep the order they had in the file, so sorting a
    // sorted day again changes nothing.
    std::stable_sort(
        frames.begin(), frames.end(),
        [](const NetworkFrame& a, const NetworkFrame& b) { return a.utcUs > b.utcUs; });
    std::string text(kHeader);
    for (const NetworkFrame& f : frames) {
        text += NetworkArchiveLine(f);
    }
    // QSaveFile writes beside the old file and replaces it in commit(), so a failure or a stop
    // before that leaves the day as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        problem = "cannot write " + path.toStdString() + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

bool NetworkArchive::sort(std::string& problem) {
    if (unsorted_.empty()) {
        return true;
    }
    // The marks are cleared after the last day is done. If one fails, they all stay, and sorting
    // the finished days once more does no harm.
    for (const std::string& name : unsorted_) {
        if (!sortDay(name, problem)) {
            return false;
        }
    }
    unsorted_.clear();
    return writeState(problem);
}

std::vector<NetworkFrame> NetworkArchive::read(TimeSpan span, std::string& problem) const {
    std::vector<NetworkFrame> frames;
    if (span.end <= span.begin) {
        return frames;
    }
    const std::int64_t first = FloorDiv(span.begin, kUsPerDay);
    // The end is not part of the span, so its last microsecond decides: a span ending at midnight
    // does not take in the day that begins then.
    const std::int64_t last = FloorDiv(span.end - 1, kUsPerDay);
    // The days that have a file: walking every day of a long span would try millions of names,
    // and a day past the year 9999 would be named as one of the four-digit years again.
    const QStringList names = QDir(QString::fromStdString(folder_))
                                  .entryList({"*_xw3_network.csv"}, QDir::Files,
                                             QDir::Name);
    for (const QString& name : names) {
        const std::optional<std::int64_t> d = DayOfFileName(name.toStdString());
        // Names that match the pattern but hold no real date are skipped too. The list is ordered
        // by name, hence by date, so joining the days gives frames in order of time.
        if (!d || *d < first || *d > last) {
            continue;
        }
        QByteArray bytes;
        if (!ReadWhole(Path(folder_, name.toStdString()), bytes, problem)) {
            // Frames of the days already read are discarded, and an empty result with problem set
            // tells a failure from a span without frames.
            return {};
        }
        std::vector<NetworkFrame> day;
        ForEachLine(bytes, [&](std::string_view line) {
            if (auto f = ParseNetworkArchiveLine(line);
                f && f->utcUs >= span.begin && f->utcUs < span.end) {
                day.push_back(std::move(*f));
            }
        });
        // Newest first in the file: reversed, frames of one time keep their order.
        std::reverse(day.begin(), day.end());
        // Still needed after the reversal, since lines that store() appended stand at the file's
        // end until sort() has run.
        std::stable_sort(day.begin(), day.end(), [](const NetworkFrame& a, const NetworkFrame& b) {
            return a.utcUs < b.utcUs;
        });
        std::move(day.begin(), day.end(), std::back_inserter(frames));
    }
    return frames;
}

} // namespace orvanta

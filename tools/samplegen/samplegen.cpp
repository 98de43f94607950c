// orvanta-samplegen OUTDIR: writes one made-up day of XW-3 (CAS-9) reception, a KISS day log as
// the live client writes it and a SatNOGS-style export of the same beacons. Nothing here comes
// from the satellite; the values only have to look like a healthy spacecraft and move smoothly.
//
// The frames are built byte by byte without the decoding core, so the samples are an
// independent check of it rather than a mirror of its own readings.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::int64_t;

constexpr std::size_t kBeaconLength = 142;
constexpr std::uint8_t kFend = 0xC0;
constexpr std::uint8_t kFesc = 0xDB;
constexpr std::string_view kPhotoMarker = "02000100010057";
constexpr std::string_view kStation = "KESTREL-RIDGE-7";
constexpr double kPi = 3.14159265358979323846;

// splitmix64. The standard distributions are not specified bit for bit, so they would make the
// files differ between standard libraries.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1)
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // [-1, 1)
    double noise() { return 2.0 * unit() - 1.0; }
    bool chance(double p) { return unit() < p; }
    int between(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }

private:
    std::uint64_t state_;
};

// Sine from + - * / and floor only: libm's sin may differ in the last bit between platforms, and
// one such bit can move a rounded byte.
double Sin(double radians) {
    double x = radians - 2.0 * kPi * std::floor(radians / (2.0 * kPi) + 0.5); // -pi..pi
    if (x > kPi / 2) {
        x = kPi - x;
    } else if (x < -kPi / 2) {
        x = -kPi - x;
    }
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n <= 7; ++n) {
        term *= -x2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
double Cos(double radians) {
    return Sin(radians + kPi / 2);
}
// A smooth wave of period one in turns.
double Wave(double turns) {
    return Sin(2.0 * kPi * turns);
}

// ---- Time ----------------------------------------------------------------------------------

struct Civil {
    int year, month, day, hour, minute, second, millisecond;
};

int64_t UnixMs(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                        std::chrono::day{day}};
    return duration_cast<milliseconds>(date.time_since_epoch()).count() +
           ((hour * 60 + minute) * 60 + second) * int64_t{1000};
}

Civil ToCivil(int64_t unixMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds{unixMs}};
    const sys_days date = floor<days>(t);
    const year_month_day ymd{date};
    const int64_t ms = (t - date).count();
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(ms / 3600000),
            static_cast<int>(ms / 60000 % 60),
            static_cast<int>(ms / 1000 % 60),
            static_cast<int>(ms % 1000)};
}

// "yyyy-MM-dd HH:MM:SS"
std::string SecondsText(int64_t unixMs) {
    const Civil c = ToCivil(unixMs);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}

// "yyyy-MM-dd HH:MM:SS.mmm UTC", the stamp of a text timestamp record.
std::string StampText(int64_t unixMs) {
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", ToCivil(unixMs).millisecond);
    return SecondsText(unixMs) + ms + " UTC";
}

const int64_t kObcEpochMs = UnixMs(2009, 1, 1, 0, 0, 0);
// The last reset of the on-board computer; the beacon schedule and the TX frame counter run
// from here.
const int64_t kResetMs = UnixMs(2022, 1, 18, 6, 41, 12);
constexpr int64_t kBeaconPeriodMs = 10000;
// Where in its second the on-board computer sends a beacon.
constexpr int64_t kBeaconPhaseMs = 250;

// ---- Frame building ------------------------------------------------------------------------

class Frame {
public:
    explicit Frame(std::size_t length) : bytes_(length, 0) {}

    const Bytes& bytes() const { return bytes_; }

    // 1-based positions, as the frame layout counts them.
    void put(int position, int value) {
        if (value < 0 || value > 255) {
            throw std::logic_error("byte out of range at position " + std::to_string(position));
        }
        bytes_.at(static_cast<std::size_t>(position - 1)) = static_cast<std::uint8_t>(value);
    }
    void putU16(int position, int value) {
        put(position, value >> 8);
        put(position + 1, value & 0xFF);
    }
    void putU32(int position, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            put(position + i, static_cast<int>(value >> (24 - 8 * i) & 0xFF));
        }
    }
    // Whole units and hundredths. The reader writes the hundredths byte without a leading zero,
    // so 1..9 would come out ten times too large: the model keeps these channels clear of them.
    void putDecimalPair(int position, double value) {
        const long hundredths = std::lround(value * 100.0);
        const int fraction = static_cast<int>(hundredths % 100);
        if (fraction > 0 && fraction < 10) {
            throw std::logic_error("decimal pair at position " + std::to_string(position) +
                                   " has hundredths below 10");
        }
        put(position, static_cast<int>(hundredths / 100));
        put(position + 1, fraction);
    }
    // Whole units and hundredths, read with a leading zero, so every value 0..99 is fine.
    void putDecimalPair00(int position, double value) {
        const long hundredths = std::lround(value * 100.0);
        put(position, static_cast<int>(hundredths / 100));
        put(position + 1, static_cast<int>(hundredths % 100));
    }
    void putSignMagnitude(int position, double value) {
        const long v = std::lround(value);
        put(position, v < 0 ? 0x80 | static_cast<int>(-v) : static_cast<int>(v));
    }
    void putExcess128(int position, double value) {
        put(position, static_cast<int>(std::lround(value)) + 128);
    }
    // Least significant byte first.
    void putWord16LE(int position, long word) {
        put(position, static_cast<int>(word & 0xFF));
        put(position + 1, static_cast<int>(word >> 8 & 0xFF));
    }
    // Callsign characters shifted left by one bit, space-filled, then the SSID byte.
    void putAddress(int position, std::string_view call, int ssidByte) {
        for (int i = 0; i < 6; ++i) {
            const char c =
                i < static_cast<int>(call.size()) ? call[static_cast<std::size_t>(i)] : ' ';
            put(position + i, c << 1);
        }
        put(position + 6, ssidByte);
    }
    void putClock(int position, int64_t unixMs) {
        const Civil c = ToCivil(unixMs);
        put(position, c.year % 100);
        put(position + 1, c.month);
        put(position + 2, c.day);
        put(position + 3, c.hour);
        put(position + 4, c.minute);
        put(position + 5, c.second);
    }

private:
    Bytes bytes_;
};

// AX.25 UI frame header: CQ from CAS9-1, control 0x03, PID 0xF0.
void PutHeader(Frame& f) {
    // Destination SSID 0 with the command bit set; the source byte ends the address field.
    f.putAddress(1, "CQ", 0xE0);
    f.putAddress(8, "CAS9", 0x60 | 1 << 1 | 1);
    f.put(15, 0x03);
    f.put(16, 0xF0);
}

std::string Hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::size_t Occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// ---- The satellite -------------------------------------------------------------------------

struct Pass {
    int hour, minute, second;
    int durationSeconds;
    double longitude; // of the ground track at mid pass
    bool ascending;
    bool sunlit;
    // Uplink frames per beacon slot from stations that command the satellite on this pass.
    double uplinkRate;
};

// Two groups of a sun-synchronous orbit seen from central Europe: descending in daylight in the
// morning, ascending in eclipse in the evening, one orbit (about 100 minutes) apart.
constexpr std::array<Pass, 8> kPasses{{
    {7, 2, 18, 580, 43, false, true, 0.0},
    {8, 42, 51, 800, 18, false, true, 0.03},
    {10, 23, 7, 850, -7, false, true, 0.04},
    {12, 4, 2, 550, -32, false, true, 0.0},
    {18, 41, 36, 630, 41, true, false, 0.0},
    {20, 21, 44, 840, 16, true, false, 0.03},
    {22, 2, 15, 780, -9, true, false, 0.02},
    {23, 43, 9, 500, -34, true, false, 0.0},
}};

constexpr double kOrbitSeconds = 6030.0;

struct Counters {
    int remoteFrames = 41;
    int commandsExecuted = 33;
    int commandsForwarded = 2;
    int uplinkRc = 1834;
};

struct Slot {
    int64_t satMs; // when the on-board clock sent the beacon
    int64_t slotIndex;
    double progress; // 0 at the start of the pass, 1 at its end
    const Pass* pass;
};

Bytes Beacon(const Slot& s, const Counters& counters, Random& rnd) {
    const Pass& pass = *s.pass;
    const double u = s.progress;
    const double orbit = static_cast<double>(s.satMs - kResetMs) / 1000.0 / kOrbitSeconds;
    // Slow drifts over the day, so that one pass does not look like the next.
    const double day =
        static_cast<double>((s.satMs - UnixMs(2022, 1, 20, 0, 0, 0)) / 1000) / 86400.0;
    const double elevation = Sin(kPi * u);
    const double sun = pass.sunlit ? 1.0 : 0.0;

    Frame f(kBeaconLength);
    PutHeader(f);
    // Frame type and serial, skipped by the decoder.
    f.put(17, 0x01);
    f.putU16(18, static_cast<int>(s.slotIndex & 0xFFFF));

    f.putClock(24, s.satMs);
    f.putClock(30, kResetMs);

    f.put(36, 7);                                    // total resets
    f.put(37, static_cast<int>(s.slotIndex & 0xFF)); // one frame per beacon slot since the reset
    f.put(38, counters.remoteFrames & 0xFF);
    f.put(39, counters.commandsExecuted & 0xFF);
    f.put(40, counters.commandsForwarded & 0xFF);
    f.put(41, 0x07); // all three watchdogs armed
    f.put(42, 2);
    f.put(43, 1);
    f.put(44, 0);
    f.put(45, 1);
    f.put(46, pass.sunlit ? 0xA5 : 0xA4); // bit 0: solar array delivering
    f.put(47, 0x3C);
    f.put(48, 0x81);

    // The power amplifier warms up over a pass of continuous beacons.
    const double paTemp = 14.0 + 10.0 * sun + 6.0 * u + 2.0 * Wave(day) + 0.4 * rnd.noise();
    f.putDecimalPair(49, 12.22 + 0.06 * Wave(day) + 0.03 * Wave(orbit) + 0.02 * rnd.noise());
    f.putU16(51, static_cast<int>(std::lround(142.0 + 8.0 * Wave(orbit) + 2.0 * rnd.noise())));
    f.putDecimalPair00(53, 5.05 + 0.01 * Wave(orbit) + 0.01 * rnd.noise());
    f.putDecimalPair00(55, 3.81 + 0.01 * Wave(orbit + 0.3) + 0.01 * rnd.noise());
    f.putDecimalPair00(57, 3.30 + 0.01 * rnd.noise());
    f.putDecimalPair00(59, 3.31 + 0.01 * rnd.noise());
    f.putU16(61, static_cast<int>(std::lround(104.0 + 3.0 * Wave(orbit * 2) + 2.0 * rnd.noise())));
    f.putU16(63, static_cast<int>(std::lround(455.0 + 0.8 * paTemp + 4.0 * rnd.noise())));
    f.putU16(65, static_cast<int>(std::lround(38.0 + 1.5 * rnd.noise())));
    f.putDecimalPair00(67, 0.52 + 0.05 * Wave(orbit * 3) + 0.02 * rnd.noise());
    // A warmer power amplifier gives a little less power.
    f.putU16(69, static_cast<int>(std::lround(520.0 - 1.2 * paTemp + 3.0 * rnd.noise())));
    f.putU16(71, static_cast<int>(std::lround(12.0 + 1.5 * rnd.noise())));

    // The generator's sun side heats up in daylight and cools in eclipse faster than the other.
    const double theHot = pass.sunlit ? 20.0 + 10.0 * u + 3.0 * Wave(day) : -2.0 - 6.0 * u;
    const double theCold = pass.sunlit ? 8.0 + 3.0 * u + Wave(day) : 1.0 - 3.0 * u;
    // The thermoelectric generator's voltage follows the difference of its two sides.
    const double theVolt = 1.20 + 0.02 * std::abs(theHot - theCold);
    f.putDecimalPair(73, theVolt + 0.01 * rnd.noise());
    f.putDecimalPair(75, theVolt * 0.96 + 0.01 * rnd.noise());
    f.putSignMagnitude(77, paTemp);
    f.putSignMagnitude(78, 6.0 + 9.0 * sun + 2.0 * u + Wave(day) + 0.4 * rnd.noise());
    f.putSignMagnitude(79, 11.0 + 9.0 * sun + 1.5 * u + Wave(day) + 0.4 * rnd.noise());
    f.putSignMagnitude(80, theHot + 0.4 * rnd.noise());
    f.putSignMagnitude(81, theCold + 0.4 * rnd.noise());

    // Delayed telemetry: every 10 minutes since 2022-01-19 00:00:00, 600 s per record.
    f.put(82, 0);
    f.put(83, 10);
    f.put(84, 0);
    f.putClock(85, UnixMs(2022, 1, 19, 0, 0, 0));
    f.put(91, 0);
    f.put(92, 10);
    f.put(93, 0);
    f.put(94, 0x00);
    f.put(95, 0x02);
    f.put(96, 0x58);

    // Attitude in the orbit frame, a few degrees off nadir; the quaternion is built from the same
    // angles that the estimate bytes carry, so the two agree.
    const double roll = 12.0 + 2.0 * Wave(orbit * 3) + 0.3 * rnd.noise();
    const double pitch = 9.0 + 1.5 * Wave(orbit * 2 + 0.25) + 0.3 * rnd.noise();
    const double yaw = 14.0 + 3.0 * Wave(orbit * 4) + Wave(day) + 0.3 * rnd.noise();
    const double deg = kPi / 180.0;
    const double cr = Cos(roll * deg / 2), sr = Sin(roll * deg / 2);
    const double cp = Cos(pitch * deg / 2), sp = Sin(pitch * deg / 2);
    const double cy = Cos(yaw * deg / 2), sy = Sin(yaw * deg / 2);
    const std::array<double, 4> q{cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy,
                                  cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy};
    for (int i = 0; i < 4; ++i) {
        f.putWord16LE(97 + 2 * i, std::lround(q[static_cast<std::size_t>(i)] * 32768.0));
    }
    // Body rates in units of 2000/32768 deg/s: the orbit rate about pitch and a small wobble.
    const std::array<double, 3> rates{0.12 + 0.05 * Wave(orbit * 4), 0.06 + 0.02 * Wave(orbit),
                                      0.09 + 0.05 * Wave(orbit * 3 + 0.5)};
    for (int i = 0; i < 3; ++i) {
        f.putWord16LE(105 + 2 * i,
                      std::lround(rates[static_cast<std::size_t>(i)] / 2000.0 * 32768.0));
    }

    f.putU32(111, static_cast<std::uint32_t>((s.satMs - kObcEpochMs) / 1000));
    f.putU16(115, static_cast<int>((s.satMs - kObcEpochMs) % 1000));

    // Sunlit: the array carries the load and charges; in eclipse the battery carries it.
    const double load = 0.47 + 0.03 * Wave(orbit * 2) + 0.01 * rnd.noise();
    // The array current follows the sun angle over the pass; the battery charges in daylight
    // and discharges in eclipse.
    const double solar = pass.sunlit ? 1.20 + 0.3 * elevation + 0.02 * rnd.noise() : 0.0;
    const double charge = pass.sunlit ? 0.45 + 0.25 * elevation + 0.02 * rnd.noise() : 0.0;
    const double discharge = pass.sunlit ? 0.0 : load + 0.05;
    const double bus =
        pass.sunlit ? 7.80 + 0.12 * u + 0.01 * rnd.noise() : 7.70 - 0.14 * u + 0.01 * rnd.noise();
    f.putDecimalPair(117, bus);
    f.putDecimalPair(119, load);
    f.putDecimalPair(121, solar);
    f.putDecimalPair(123, charge);
    f.putDecimalPair(125, discharge);
    f.putDecimalPair(127, 5.33 + 0.02 * rnd.noise());
    f.put(129, 0x03); // nadir pointing

    // About 0.06 degrees of latitude per second along a track at 98 degrees inclination.
    const double halfSpan = 0.03 * pass.durationSeconds;
    const double latitude = 50.0 + (pass.ascending ? -halfSpan : halfSpan) +
                            (pass.ascending ? 2.0 : -2.0) * halfSpan * u;
    f.putExcess128(130, pass.longitude + (pass.ascending ? 4.0 : -4.0) * (u - 0.5));
    f.putExcess128(131, latitude);
    f.putExcess128(132, roll);
    f.putExcess128(133, pitch);
    f.putExcess128(134, yaw);

    f.putU16(135, counters.uplinkRc & 0xFFFF);
    f.put(137, 0x01);
    f.putDecimalPair(138, 1.35 + 0.3 * elevation + 0.03 * rnd.noise());
    f.putDecimalPair(140, 2.25 + 0.04 * Wave(orbit) + 0.02 * rnd.noise());
    f.put(142, 0x00);
    return f.bytes();
}

// An image packet of the camera: marker, then the start of a JPEG stream and its data.
Bytes PhotoPacket(Random& rnd) {
    Frame f(200);
    PutHeader(f);
    int p = 17;
    for (const int b : {0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x57}) {
        f.put(p++, b);
    }
    for (const int b : {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00}) {
        f.put(p++, b);
    }
    // Both KISS specials stand in the image data, as they do in real compressed data.
    f.put(p++, kFend);
    f.put(p++, kFesc);
    while (p <= 200) {
        f.put(p++, rnd.between(0, 255));
    }
    return f.bytes();
}

Bytes TextFrame(std::string_view text) {
    Frame f(16 + text.size());
    PutHeader(f);
    int p = 17;
    for (const char c : text) {
        f.put(p++, static_cast<unsigned char>(c));
    }
    return f.bytes();
}

// ---- Output --------------------------------------------------------------------------------

struct Reception {
    int64_t rxMs;
    Bytes body;
    int pass;
};

struct Stats {
    int beacons = 0;
    int otherFrames = 0;
    int escapedFend = 0;
    int escapedFesc = 0;
    int csvLines = 0;
};

void AppendKissFrame(Bytes& out, std::uint8_t command, const Bytes& body, Stats& stats) {
    out.push_back(kFend);
    out.push_back(command);
    for (const std::uint8_t b : body) {
        if (b == kFend) {
            out.push_back(kFesc);
            out.push_back(0xDC);
            ++stats.escapedFend;
        } else if (b == kFesc) {
            out.push_back(kFesc);
            out.push_back(0xDD);
            ++stats.escapedFesc;
        } else {
            out.push_back(b);
        }
    }
    out.push_back(kFend);
}

// What the live client logs for one received chunk: a text timestamp record, then the frame.
void AppendLoggedChunk(Bytes& out, const Reception& r, Stats& stats) {
    const std::string stamp = StampText(r.rxMs);
    out.push_back(kFend);
    out.push_back(0x09);
    out.insert(out.end(), stamp.begin(), stamp.end());
    out.push_back(kFend);
    AppendKissFrame(out, 0x00, r.body, stats);
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<Reception> ReceiveDay(Random& rnd) {
    std::vector<Reception> day;
    Counters counters;
    for (std::size_t n = 0; n < kPasses.size(); ++n) {
        const Pass& pass = kPasses[n];
        const int64_t aos = UnixMs(2022, 1, 20, pass.hour, pass.minute, pass.second);
        const int64_t los = aos + pass.durationSeconds * int64_t{1000};
        const int64_t first = (aos - kResetMs + kBeaconPeriodMs - 1) / kBeaconPeriodMs;
        const int64_t last = (los - kResetMs) / kBeaconPeriodMs;
        int missed = 0;
        for (int64_t k = first; k <= last; ++k) {
            if (rnd.chance(pass.uplinkRate)) {
                ++counters.remoteFrames;
                ++counters.uplinkRc;
                if (rnd.chance(0.8)) {
                    ++counters.commandsExecuted;
                } else {
                    ++counters.commandsForwarded;
                }
            }
            const Slot slot{kResetMs + k * kBeaconPeriodMs + kBeaconPhaseMs + rnd.between(0, 30), k,
                            static_cast<double>(k - first) / static_cast<double>(last - first),
                            &pass};
            // Low in the sky more frames are lost; never more than two in a row, so a beacon
            // comes every 10 to 30 s.
            const double p = 0.2 + 0.5 * Sin(kPi * slot.progress);
            if (missed < 2 && !rnd.chance(p)) {
                ++missed;
                continue;
            }
            missed = 0;
            // Demodulation and the TNC take a few hundred milliseconds.
            const int64_t rxMs = slot.satMs + rnd.between(300, 700);
            day.push_back({rxMs, Beacon(slot, counters, rnd), static_cast<int>(n)});
        }
    }
    return day;
}

int Generate(const std::filesystem::path& outDir) {
    Random rnd(20220120);
    std::vector<Reception> beacons = ReceiveDay(rnd);

    for (const Reception& r : beacons) {
        if (Occurrences(Hex(r.body), kPhotoMarker) != 0) {
            throw std::logic_error("a beacon holds the photo marker");
        }
    }

    // The photo packet and a text frame arrive between two beacons of a pass.
    std::vector<Reception> frames = beacons;
    const auto between = [&](int pass, int index, Bytes body) {
        std::size_t at = 0;
        while (frames[at].pass != pass) {
            ++at;
        }
        at += static_cast<std::size_t>(index);
        frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                      {frames[at].rxMs + 3517, std::move(body), pass});
    };
    Bytes photo = PhotoPacket(rnd);
    if (Occurrences(Hex(photo), kPhotoMarker) != 1) {
        throw std::logic_error("the photo packet must hold the marker exactly once");
    }
    between(2, 20, std::move(photo));
    between(5, 11, TextFrame("XW-3 CAS-9 HELLO 73"));

    Stats stats;
    Bytes kiss;
    for (const Reception& r : frames) {
        AppendLoggedChunk(kiss, r, stats);
        if (r.body.size() == kBeaconLength) {
            ++stats.beacons;
        } else {
            ++stats.otherFrames;
        }
    }
    if (stats.escapedFend == 0 || stats.escapedFesc == 0) {
        throw std::logic_error("the log needs both kinds of escape");
    }

    // Newest first; the last pass carries the receiving station, as newer exports do. One line
    // is repeated, as when two observations overlap.
    const std::size_t repeated = beacons.size() / 2;
    std::string csv;
    for (std::size_t i = beacons.size(); i-- > 0;) {
        const Reception& r = beacons[i];
        std::string line = SecondsText(r.rxMs) + "|" + Hex(r.body);
        if (r.pass == static_cast<int>(kPasses.size()) - 1) {
            line += "|";
            line += kStation;
        }
        line += "\n";
        csv += line;
        ++stats.csvLines;
        if (i == repeated) {
            csv += line;
            ++stats.csvLines;
        }
    }

    std::filesystem::create_directories(outDir);
    WriteFile(outDir / "2022-01-20_xw3.kss",
              std::string_view(reinterpret_cast<const char*>(kiss.data()), kiss.size()));
    WriteFile(outDir / "2022-01-20_satnogs.csv", csv);

    std::cout << "2022-01-20_xw3.kss: " << stats.beacons << " beacons, " << stats.otherFrames
              << " other frames (1 photo packet), " << kiss.size() << " bytes, "
              << stats.escapedFend << " escaped FEND and " << stats.escapedFesc
              << " escaped FESC bytes\n"
              << "2022-01-20_satnogs.csv: " << stats.csvLines << " lines, one of them repeated\n";
    return 0;
}

// The sample day again and again, each copy a day later, until count beacons are written: a log
// and an export as large as wanted for the benchmarks, written as they grow.
int GenerateMany(const std::filesystem::path& outDir, long long count) {
    Random rnd(20220120);
    const std::vector<Reception> day = ReceiveDay(rnd);
    std::filesystem::create_directories(outDir);
    const auto kssPath = outDir / "bench_xw3.kss";
    const auto csvPath = outDir / "bench_satnogs.csv";
    std::ofstream kss(kssPath, std::ios::binary | std::ios::trunc);
    std::vector<std::string> csvDays;
    Stats stats;
    long long written = 0;
    for (int64_t shift = 0; written < count; shift += 86400000) {
        Bytes kissDay;
        std::string csvDay;
        for (const Reception& r : day) {
            if (written == count) {
                break;
            }
            Reception moved = r;
            moved.rxMs += shift;
            AppendLoggedChunk(kissDay, moved, stats);
            csvDay.insert(0, SecondsText(moved.rxMs) + "|" + Hex(moved.body) + "\n");
            ++written;
        }
        kss.write(reinterpret_cast<const char*>(kissDay.data()),
                  static_cast<std::streamsize>(kissDay.size()));
        csvDays.push_back(std::move(csvDay));
    }
    kss.close();
    // Newest first, as the network exports.
    std::ofstream csv(csvPath, std::ios::binary | std::ios::trunc);
    for (auto d = csvDays.rbegin(); d != csvDays.rend(); ++d) {
        csv << *d;
    }
    csv.close();
    if (!kss || !csv) {
        throw std::runtime_error("cannot write " + outDir.string());
    }
    std::cout << kssPath.string() << ", " << csvPath.string() << ": " << written << " beacons\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--beacons") {
        try {
            const long long count = std::stoll(std::string(args[1]));
            return GenerateMany(std::string(args[2]), count);
        } catch (const std::exception& e) {
            std::cerr << "orvanta-samplegen: " << e.what() << "\n";
            return 1;
        }
    }
    if (argc != 2) {
        std::cerr << "usage: orvanta-samplegen OUTDIR\n"
                     "       orvanta-samplegen --beacons N OUTDIR\n"
                     "Writes the made-up sample day 2022-01-20 (a KISS log and a SatNOGS export)"
                     " into OUTDIR; with --beacons, N beacons of that day repeated on the days"
                     " after it (bench_xw3.kss, bench_satnogs.csv).\n";
        return 2;
    }
    try {
        return Generate(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "orvanta-samplegen: " << e.what() << "\n";
        return 1;
    }
}

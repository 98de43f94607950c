#include "core/beacon_decoder.h"

#include "core/frame_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace orvanta {
namespace {

void AppendDecimal(std::string& out, int value) {
    char buf[12];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// A byte (0..255) in decimal at p. The texts are built in a buffer and assigned once:
// appending piece by piece took about half of the decoding time.
char* PutByte(char* p, const FrameBytes& fb, int position) {
    return std::to_chars(p, p + 3, FrameByte(fb, position)).ptr;
}

// "20" + year byte + "/" + month ... each byte in plain decimal, so 22,1,5,3,4,9 reads
// 2022/1/5 3:4:9.
void DateText(std::string& out, const FrameBytes& fb, int p) {
    char buf[32];
    char* w = buf;
    *w++ = '2';
    *w++ = '0';
    w = PutByte(w, fb, p);
    *w++ = '/';
    w = PutByte(w, fb, p + 1);
    *w++ = '/';
    w = PutByte(w, fb, p + 2);
    *w++ = ' ';
    w = PutByte(w, fb, p + 3);
    *w++ = ':';
    w = PutByte(w, fb, p + 4);
    *w++ = ':';
    w = PutByte(w, fb, p + 5);
    out.assign(buf, w);
}

void ClockText(std::string& out, const FrameBytes& fb, int p) {
    char buf[16];
    char* w = PutByte(buf, fb, p);
    *w++ = ':';
    w = PutByte(w, fb, p + 1);
    *w++ = ':';
    w = PutByte(w, fb, p + 2);
    out.assign(buf, w);
}

// Callsign bytes hold the character code shifted left by one; the SSID sits in bits 1..4.
void AppendAddress(std::string& out, const FrameBytes& fb, int p) {
    char call[6];
    for (int i = 0; i < 6; ++i) {
        call[i] = static_cast<char>(FrameByte(fb, p + i) >> 1);
    }
    int begin = 0;
    int end = 6;
    while (begin < end && call[begin] == ' ') {
        ++begin;
    }
    while (end > begin && call[end - 1] == ' ') {
        --end;
    }
    out.append(call + begin, call + end);
    const int ssid = (FrameByte(fb, p + 6) & 0x1E) / 2;
    if (ssid > 0) {
        out += '-';
        AppendDecimal(out, ssid);
    }
}

constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0};

int DecimalDigits(int b) { return b < 10 ? 1 : b < 100 ? 2 : 3; }

// The bytes a and b read as the decimal text "a.b". Numerator and power of ten are exact, so the
// one division rounds exactly as reading the text would.
double DecimalPair(const FrameBytes& fb, int p, int minFractionDigits) {
    const int a = FrameByte(fb, p);
    const int b = FrameByte(fb, p + 1);
    int digits = DecimalDigits(b);
    if (digits < minFractionDigits) {
        digits = minFractionDigits;
    }
    const double scale = kPowersOfTen[digits];
    return (a * scale + b) / scale;
}

double SignMagnitude8(const FrameBytes& fb, int p) {
    const int m = FrameByte(fb, p) & 0x7F;
    return FrameBit(fb, p, 7) == 1 ? -m : m;
}

double Excess128(const FrameBytes& fb, int p) { return FrameByte(fb, p) - 128; }

// Attitude words put their less significant byte first.
double Word16LE(const FrameBytes& fb, int p) {
    return (FrameByte(fb, p + 1) * 256 + FrameByte(fb, p)) / 32768.0;
}

// Every channel's reader, each handed to put with its channel number as a callable of the frame,
// so that one channel alone is worked out without the other 61 (the analysis decodes columns
// that way).
template <typename Put> void EachValue(Put&& put) {
    for (int ch = 0; ch <= 12; ++ch) {
        put(ch, [&](const FrameBytes& fb) { return static_cast<double>(FrameByte(fb, 36 + ch)); });
    }
    put(13, [&](const FrameBytes& fb) { return DecimalPair(fb, 49, 1); });
    put(14, [&](const FrameBytes& fb) { return FrameU16(fb, 51); });
    put(15, [&](const FrameBytes& fb) { return DecimalPair(fb, 53, 2); });
    put(16, [&](const FrameBytes& fb) { return DecimalPair(fb, 55, 2); });
    put(17, [&](const FrameBytes& fb) { return DecimalPair(fb, 57, 2); });
    put(18, [&](const FrameBytes& fb) { return DecimalPair(fb, 59, 2); });
    put(19, [&](const FrameBytes& fb) { return FrameU16(fb, 61); });
    put(20, [&](const FrameBytes& fb) { return FrameU16(fb, 63); });
    put(21, [&](const FrameBytes& fb) { return FrameU16(fb, 65); });
    put(22, [&](const FrameBytes& fb) { return DecimalPair(fb, 67, 2); });
    put(23, [&](const FrameBytes& fb) { return FrameU16(fb, 69); });
    put(24, [&](const FrameBytes& fb) { return FrameU16(fb, 71); });
    put(25, [&](const FrameBytes& fb) { return DecimalPair(fb, 73, 1); });
    put(26, [&](const FrameBytes& fb) { return DecimalPair(fb, 75, 1); });
    for (int ch = 27; ch <= 31; ++ch) {
        put(ch, [&](const FrameBytes& fb) { return SignMagnitude8(fb, 77 + (ch - 27)); });
    }

    for (int ch = 32; ch <= 34; ++ch) {
        put(ch, [](const FrameBytes&) { return 0.0; });
    }

    // Unsigned big-endian, like every other multi-byte channel.
    put(35, [&](const FrameBytes& fb) {
        return FrameByte(fb, 94) * 65536.0 + FrameByte(fb, 95) * 256.0 + FrameByte(fb, 96);
    });
    for (int ch = 36; ch <= 39; ++ch) {
        put(ch, [&](const FrameBytes& fb) { return Word16LE(fb, 97 + 2 * (ch - 36)); });
    }
    for (int ch = 40; ch <= 42; ++ch) {
        put(ch, [&](const FrameBytes& fb) { return Word16LE(fb, 105 + 2 * (ch - 40)) * 2000.0; });
    }
    put(43, [&](const FrameBytes& fb) { return FrameU32(fb, 111); });
    put(44, [&](const FrameBytes& fb) { return FrameU16(fb, 115); });
    for (int ch = 45; ch <= 50; ++ch) {
        put(ch, [&](const FrameBytes& fb) { return DecimalPair(fb, 117 + 2 * (ch - 45), 1); });
    }
    put(51, [&](const FrameBytes& fb) { return static_cast<double>(FrameByte(fb, 129)); });
    for (int ch = 52; ch <= 56; ++ch) {
        put(ch, [&](const FrameBytes& fb) { return Excess128(fb, 130 + (ch - 52)); });
    }
    put(57, [&](const FrameBytes& fb) { return FrameU16(fb, 135); });
    put(58, [&](const FrameBytes& fb) { return static_cast<double>(FrameByte(fb, 137)); });
    put(59, [&](const FrameBytes& fb) { return DecimalPair(fb, 138, 1); });
    put(60, [&](const FrameBytes& fb) { return DecimalPair(fb, 140, 1); });
    put(61, [&](const FrameBytes& fb) { return static_cast<double>(FrameByte(fb, 142)); });
}

void DecodeValues(const FrameBytes& fb, std::array<double, kChannelCount>& v) {
    EachValue([&](int ch, auto value) { v[static_cast<std::size_t>(ch)] = value(fb); });
}

} // namespace

void DecodeBeacon(std::span<const std::uint8_t> frame, const ReceptionTime& rx,
                  TelemetryRecord& r) {
    FrameBytes fb;
    fb.load(frame);
    r.RxTime.assign(rx.text);
    r.RxUtcMs = rx.utcMs;
    DateText(r.ObcTime, fb, 24);
    DateText(r.ObcTime2, fb, 30);
    ClockText(r.Ch32Text, fb, 82);
    DateText(r.Ch33Text, fb, 85);
    ClockText(r.Ch34Text, fb, 91);
    DecodeValues(fb, r.Value);
}

void DecodeBeaconValues(std::span<const std::uint8_t> frame,
                        std::array<double, kChannelCount>& values) {
    FrameBytes fb;
    fb.load(frame);
    DecodeValues(fb, values);
}

double DecodeBeaconValue(std::span<const std::uint8_t> frame, int channel) {
    const auto valueOf = [channel](const FrameBytes& fb) {
        double out = 0.0;
        EachValue([&](int ch, auto value) {
            if (ch == channel) {
                out = value(fb);
            }
        });
        return out;
    };
    if (frame.size() != kBeaconLength) {
        FrameBytes fb;
        fb.load(frame);
        return valueOf(fb);
    }
    // Called for every row of a column: a buffer kept between calls is not cleared each time.
    // Only whole beacons are loaded into it, so the bytes after them stay zero as in a fresh one.
    thread_local FrameBytes kept;
    kept.load(frame);
    return valueOf(kept);
}

namespace {

// The channels whose value is one frame byte plus an offset, by their 1-based position.
struct ByteChannel {
    int channel;
    int position;
    int offset;
};
constexpr std::array<ByteChannel, 21> kByteChannels = {{
    {0, 36, 0},      {1, 37, 0},      {2, 38, 0},      {3, 39, 0},      {4, 40, 0},
    {5, 41, 0},      {6, 42, 0},      {7, 43, 0},      {8, 44, 0},      {9, 45, 0},
    {10, 46, 0},     {11, 47, 0},     {12, 48, 0},     {51, 129, 0},    {52, 130, -128},
    {53, 131, -128}, {54, 132, -128}, {55, 133, -128}, {56, 134, -128}, {58, 137, 0},
    {61, 142, 0},
}};

// The bytes gathered into three words, mixed with multiplies that do not wait on each other:
// the timeline keys every row of a mission.
template <typename ByteOf> std::uint64_t CopyKey(ByteOf&& byteOf) {
    std::array<std::uint64_t, 3> words{};
    for (std::size_t i = 0; i < kByteChannels.size(); ++i) {
        words[i / 8] |= static_cast<std::uint64_t>(byteOf(kByteChannels[i])) << (i % 8 * 8);
    }
    const auto mix = [](std::uint64_t x) {
        x ^= x >> 31;
        x *= 0x9E3779B97F4A7C15ull;
        return x ^ (x >> 29);
    };
    return mix(words[0]) ^ (mix(words[1] + 0xBF58476D1CE4E5B9ull) * 3) ^
           (mix(words[2] + 0x94D049BB133111EBull) * 5);
}

} // namespace

std::uint64_t BeaconCopyKey(std::span<const std::uint8_t> frame) {
    return CopyKey([&](const ByteChannel& c) -> std::uint64_t {
        const auto i = static_cast<std::size_t>(c.position - 1);
        return i < frame.size() ? frame[i] : 0;
    });
}

std::uint64_t BeaconCopyKey(const std::array<double, kChannelCount>& values) {
    // A value no byte gives matches no frame, so any key will do for it.
    return CopyKey([&](const ByteChannel& c) -> std::uint64_t {
        const double b = values[static_cast<std::size_t>(c.channel)] - c.offset;
        return b >= 0 && b <= 255 && b == std::floor(b) ? static_cast<std::uint64_t>(b) : 0;
    });
}

void DecodeBeaconColumn(int channel, std::span<double> out,
                        const std::function<std::span<const std::uint8_t>(std::size_t)>& frame) {
    // The channel is looked up once, not for every frame.
    EachValue([&](int ch, auto value) {
        if (ch != channel) {
            return;
        }
        FrameBytes kept;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto f = frame(i);
            if (f.size() == kBeaconLength) {
                kept.load(f);
                out[i] = value(kept);
            } else if (!f.empty()) {
                FrameBytes fresh;
                fresh.load(f);
                out[i] = value(fresh);
            }
        }
    });
}

TelemetryRecord DecodeBeacon(std::span<const std::uint8_t> frame, const ReceptionTime& rx) {
    TelemetryRecord record;
    DecodeBeacon(frame, rx, record);
    return record;
}

bool AppendBeacon(RecordStore& store, std::span<const std::uint8_t> frame, const ReceptionTime& rx) {
    TelemetryRecord* slot = store.append();
    if (slot == nullptr) {
        return false;
    }
    DecodeBeacon(frame, rx, *slot);
    return true;
}

void BeaconAddresses(std::span<const std::uint8_t> frame, std::string& out) {
    FrameBytes fb;
    fb.load(frame.first(std::min<std::size_t>(frame.size(), 14)));
    out.clear();
    AppendAddress(out, fb, 8);
    out += "->";
    AppendAddress(out, fb, 1);
}

std::string BeaconAddresses(std::span<const std::uint8_t> frame) {
    std::string out;
    BeaconAddresses(frame, out);
    return out;
}

} // namespace orvanta

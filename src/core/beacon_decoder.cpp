#include "core/beacon_decoder.h"

#include "core/frame_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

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

int DecimalDigits(int b) {
    return b < 10 ? 1 : b < 100 ? 2 : 3;
}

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

// Whole numbers below 2^32 are exact in a double, whatever the order of the additions.
double UnsignedBigEndian(const FrameBytes& fb, int p, int width) {
    double value = 0.0;
    for (int i = 0; i < width; ++i) {
        value = value * 256.0 + FrameByte(fb, p + i);
    }
    return value;
}

double SignMagnitude8(const FrameBytes& fb, int p) {
    const int m = FrameByte(fb, p) & 0x7F;
    return FrameBit(fb, p, 7) == 1 ? -m : m;
}

double Excess128(const FrameBytes& fb, int p) {
    return FrameByte(fb, p) - 128;
}

double Word16LE(const FrameBytes& fb, int p) {
    return (FrameByte(fb, p + 1) * 256 + FrameByte(fb, p)) / 32768.0;
}

// The value of the channel in row I, its rule chosen while compiling: the decoder runs through
// the table as straight-line code.
template <std::size_t I> double ChannelValue(const FrameBytes& fb) {
    constexpr BytePlace b = kChannels[I].bytes;
    if constexpr (b.rule == ByteRule::Unsigned) {
        return UnsignedBigEndian(fb, b.position, b.width);
    } else if constexpr (b.rule == ByteRule::DecimalPair) {
        return DecimalPair(fb, b.position, b.fractionDigits);
    } else if constexpr (b.rule == ByteRule::SignMagnitude) {
        return SignMagnitude8(fb, b.position);
    } else if constexpr (b.rule == ByteRule::Excess128) {
        return Excess128(fb, b.position);
    } else if constexpr (b.rule == ByteRule::Word16LE) {
        if constexpr (b.scale == 1.0) {
            return Word16LE(fb, b.position);
        } else {
            return Word16LE(fb, b.position) * b.scale;
        }
    } else {
        return 0.0;
    }
}

template <std::size_t I> void ChannelText(const FrameBytes& fb, TelemetryRecord& r) {
    constexpr ChannelInfo row = kChannels[I];
    if constexpr (row.bytes.rule == ByteRule::ClockText) {
        ClockText(r.*kChannelTexts[row.textSlot], fb, row.bytes.position);
    } else if constexpr (row.bytes.rule == ByteRule::DateText) {
        DateText(r.*kChannelTexts[row.textSlot], fb, row.bytes.position);
    }
}

// Every channel's reader, each handed to put with its channel number as a callable of the frame,
// so that one channel alone is worked out without the other 61 (the analysis decodes columns
// that way).
template <typename Put> void EachValue(Put&& put) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (put(static_cast<int>(I), [](const FrameBytes& fb) { return ChannelValue<I>(fb); }), ...);
    }
    (std::make_index_sequence<kChannelCount>{});
}

void DecodeTexts(const FrameBytes& fb, TelemetryRecord& r) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (ChannelText<I>(fb, r), ...);
    }
    (std::make_index_sequence<kChannelCount>{});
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
    r.Station.clear();
    DateText(r.ObcTime, fb, 24);
    DateText(r.ObcTime2, fb, 30);
    DecodeTexts(fb, r);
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
constexpr bool IsByteChannel(const ChannelInfo& row) {
    return (row.bytes.rule == ByteRule::Unsigned && row.bytes.width == 1) ||
           row.bytes.rule == ByteRule::Excess128;
}

// The table's channels of one whole byte, in channel order.
constexpr std::size_t kByteChannelCount =
    static_cast<std::size_t>(std::ranges::count_if(kChannels, IsByteChannel));
constexpr std::array<ByteChannel, kByteChannelCount> kByteChannels = [] {
    std::array<ByteChannel, kByteChannelCount> out{};
    std::size_t n = 0;
    for (const ChannelInfo& row : kChannels) {
        if (IsByteChannel(row)) {
            const int offset = row.bytes.rule == ByteRule::Excess128 ? -128 : 0;
            out[n++] = {row.number, row.bytes.position, offset};
        }
    }
    return out;
}();
static_assert(kByteChannelCount <= 24, "the copy key holds three words of bytes");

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
    // A channel reads its own bytes only: copying those, not the whole frame, halves a
    // mission's column.
    const BytePlace place = kChannels[static_cast<std::size_t>(channel)].bytes;
    // The channel is looked up once, not for every frame.
    EachValue([&](int ch, auto value) {
        if (ch != channel) {
            return;
        }
        FrameBytes bytes;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto f = frame(i);
            if (!f.empty()) {
                bytes.loadPlace(f, place.position, place.width);
                out[i] = value(bytes);
            }
        }
    });
}

TelemetryRecord DecodeBeacon(std::span<const std::uint8_t> frame, const ReceptionTime& rx) {
    TelemetryRecord record;
    DecodeBeacon(frame, rx, record);
    return record;
}

bool AppendBeacon(RecordStore& store, std::span<const std::uint8_t> frame,
                  const ReceptionTime& rx) {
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

#include "core/beacon_decoder.h"

#include "core/frame_readers.h"

#include <algorithm>
#include <charconv>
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

void DecodeValues(const FrameBytes& fb, std::array<double, kChannelCount>& v) {
    for (int ch = 0; ch <= 12; ++ch) {
        v[ch] = FrameByte(fb, 36 + ch);
    }
    v[13] = DecimalPair(fb, 49, 1);
    v[14] = FrameU16(fb, 51);
    v[15] = DecimalPair(fb, 53, 2);
    v[16] = DecimalPair(fb, 55, 2);
    v[17] = DecimalPair(fb, 57, 2);
    v[18] = DecimalPair(fb, 59, 2);
    v[19] = FrameU16(fb, 61);
    v[20] = FrameU16(fb, 63);
    v[21] = FrameU16(fb, 65);
    v[22] = DecimalPair(fb, 67, 2);
    v[23] = FrameU16(fb, 69);
    v[24] = FrameU16(fb, 71);
    v[25] = DecimalPair(fb, 73, 1);
    v[26] = DecimalPair(fb, 75, 1);
    for (int ch = 27; ch <= 31; ++ch) {
        v[ch] = SignMagnitude8(fb, 77 + (ch - 27));
    }

    v[32] = v[33] = v[34] = 0.0;

    // Unsigned big-endian, like every other multi-byte channel.
    v[35] = FrameByte(fb, 94) * 65536.0 + FrameByte(fb, 95) * 256.0 + FrameByte(fb, 96);
    for (int ch = 36; ch <= 39; ++ch) {
        v[ch] = Word16LE(fb, 97 + 2 * (ch - 36));
    }
    for (int ch = 40; ch <= 42; ++ch) {
        v[ch] = Word16LE(fb, 105 + 2 * (ch - 40)) * 2000.0;
    }
    v[43] = FrameU32(fb, 111);
    v[44] = FrameU16(fb, 115);
    for (int ch = 45; ch <= 50; ++ch) {
        v[ch] = DecimalPair(fb, 117 + 2 * (ch - 45), 1);
    }
    v[51] = FrameByte(fb, 129);
    for (int ch = 52; ch <= 56; ++ch) {
        v[ch] = Excess128(fb, 130 + (ch - 52));
    }
    v[57] = FrameU16(fb, 135);
    v[58] = FrameByte(fb, 137);
    v[59] = DecimalPair(fb, 138, 1);
    v[60] = DecimalPair(fb, 140, 1);
    v[61] = FrameByte(fb, 142);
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

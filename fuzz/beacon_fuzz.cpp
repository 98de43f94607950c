// Any 142 bytes decode to finite values and texts of their fixed shapes, and every value text
// reads back as the value rounded to 15 significant digits.
//
// Input: the frame (zero-padded to 142 bytes); bytes 143..150, when present, are also read as a
// double for the value text, and 151..153 choose a span for AssembleBytes.
#include "fuzz_check.h"

#include "core/beacon_decoder.h"
#include "core/frame_readers.h"
#include "core/record_text.h"
#include "core/value_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace orvanta;

// Decodes one input as a beacon frame and compares the record, its texts and the byte readers with
// slower second readings of the same bytes. The entry point pads the frame with zeros, so a short
// or empty input still runs the decoder. It rebuilds the dates, clock texts and addresses from the
// raw bytes, puts the channel values through CheckValueText, and lets CheckReaders hold FrameBytes
// and AssembleBytes against plain arithmetic. Bytes past the frame drive further checks, which run
// only when the input is long enough. A broken check aborts the run.
constexpr int kLength = static_cast<int>(kBeaconLength);

bool IsDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "2022/1/5 3:4:9": "20" and six bytes in plain decimal.
std::string DateOf(const std::uint8_t* b) {
    // The bytes are not checked as a date: six times 255 gives "20255/255/255 255:255:255", 25
    // characters and the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "20%d/%d/%d %d:%d:%d", b[0], b[1], b[2], b[3], b[4], b[5]);
    return buf;
}

std::string ClockOf(const std::uint8_t* b) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%d:%d", b[0], b[1], b[2]);
    return buf;
}

// Six callsign characters shifted left by one, blanks trimmed, then "-SSID" when not 0.
std::string AddressOf(const std::uint8_t* b) {
    std::string call;
    for (int i = 0; i < 6; ++i) {
        call += static_cast<char>(b[i] >> 1);
    }
    // Six blanks give an empty call: this search returns npos, so the erase takes everything, and
    // on the next line npos + 1 wraps to 0.
    call.erase(0, call.find_first_not_of(' '));
    call.erase(call.find_last_not_of(' ') + 1);
    // The SSID sits in bits 1 to 4: 0x76 shifted is 0x3B, and its low four bits give 11, written
    // "-11".
    const int ssid = (b[6] >> 1) & 0x0F;
    return ssid == 0 ? call : call + "-" + std::to_string(ssid);
}

// The value rounded to 15 significant digits. Read as a long double, which tells every 15-digit
// decimal apart and holds the rounding of the largest doubles, beyond the double range.
long double Rounded15(double v) {
    char buf[64];
    // One digit before the point and 14 after it make the 15.
    std::snprintf(buf, sizeof buf, "%.14e", v);
    return std::strtold(buf, nullptr);
}

// Callers pass finite values only. The text must be the one plain decimal form of the value, and
// the comma form must differ from it in the separator alone.
void CheckValueText(double v) {
    char out[kMaxValueTextLength];
    const std::size_t n = WriteValueText(v, '.', out);
    FUZZ_REQUIRE(n > 0 && n <= kMaxValueTextLength);
    const std::string_view text(out, n);
    FUZZ_REQUIRE(text.find_first_not_of("-0123456789.") == std::string_view::npos);
    // Needs its own check, because "-0" compares equal to 0 when read back below.
    FUZZ_REQUIRE(text != "-0");
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        FUZZ_REQUIRE(text.find('.', dot + 1) == std::string_view::npos);
        // With a point, the last character must be a digit other than 0: "1.50" and "1." fail,
        // while "100" has no point and keeps its zeros.
        FUZZ_REQUIRE(text.back() != '0' && text.back() != '.');
    }
    // WriteValueText gives a length, while strtold needs the terminator that the copy adds.
    const std::string copy(text);
    char* end = nullptr;
    const long double back = std::strtold(copy.c_str(), &end);
    // strtold stops at the first character it cannot use, so the whole text must have been read
    // for the value to count.
    FUZZ_REQUIRE(end == copy.c_str() + copy.size());
    FUZZ_REQUIRE(back == Rounded15(v));

    char comma[kMaxValueTextLength];
    const std::size_t m = WriteValueText(v, ',', comma);
    // This changes the buffer that text looks into, so text must not be used from here on.
    std::replace(out, out + n, '.', ',');
    FUZZ_REQUIRE(std::string_view(comma, m) == std::string_view(out, n));
}

bool IsIsoDateShape(std::string_view t) {
    auto digits = [&](std::size_t at, std::size_t count) { return IsDigits(t.substr(at, count)); };
    // The length comes first in the chain, since the indexes and substr after it need ten
    // characters. Only the shape counts: "2022-99-99" passes.
    const bool date = t.size() >= 10 && digits(0, 4) && t[4] == '-' && digits(5, 2) &&
                      t[7] == '-' && digits(8, 2);
    if (t.size() == 10) {
        return date;
    }
    return t.size() == 19 && date && t[10] == ' ' && digits(11, 2) && t[13] == ':' &&
           digits(14, 2) && t[16] == ':' && digits(17, 2);
}

void CheckReaders(const FrameBytes& fb, const std::array<std::uint8_t, kBeaconLength>& frame,
                  const std::uint8_t* spanChoice) {
    for (int p = 1; p <= kLength; ++p) {
        FUZZ_REQUIRE(fb.at(p) == frame[static_cast<std::size_t>(p - 1)]);
    }
    // A fresh state holds zeros past the frame and outside 1..255.
    for (int p = kLength + 1; p <= FrameBytes::kSize; ++p) {
        FUZZ_REQUIRE(fb.at(p) == 0);
    }
    // Starts before the first byte and ends past the last, so the reads straddle both ends. The
    // first byte is the high one: 0x01 0x02 reads as 258.
    for (int p = 0; p <= FrameBytes::kSize + 2; ++p) {
        const double u16 = fb.at(p) * 256.0 + fb.at(p + 1);
        FUZZ_REQUIRE(FrameU16(fb, p) == u16);
        FUZZ_REQUIRE(FrameU32(fb, p) == u16 * 65536.0 + fb.at(p + 2) * 256.0 + fb.at(p + 3));
    }
    if (spanChoice == nullptr) {
        return;
    }
    // Spans of up to six bytes, exact in a double, against whole-number arithmetic.
    const int first = spanChoice[0] % 150 - 2;
    // first lies in -2..147 and last in first - 1..first + 6, so reversed spans and spans off
    // either end of the frame come up too.
    int last = first + spanChoice[1] % 8 - 1;
    const bool isUnsigned = spanChoice[2] % 2 == 0;
    // The call must replace a last of 0 or less with the frame length, so the value asked for is
    // kept to work out the expected end.
    const int lastAsked = last;
    const Assembled a = AssembleBytes(frame, first, last, isUnsigned);
    const int end = lastAsked <= 0 ? kLength : lastAsked;
    FUZZ_REQUIRE(last == end);
    // A negative first is marked like a reversed span such as 5 to 4. A first of 0 is not: 0 to 3
    // gives a plain 0, as does an end past the frame.
    if (end < first || first < 0) {
        FUZZ_REQUIRE(a.startAfterEnd && a.value == -1.0);
    } else if (first < 1 || end > kLength) {
        FUZZ_REQUIRE(!a.startAfterEnd && a.value == 0.0);
    } else if (end - first < 6) {
        // The last byte is the high one, and only it carries a sign: 0xFE 0xFF is -1 * 256 + 254 =
        // -2 when signed. A single byte stays unsigned, so 0xFF alone is 255. Spans over six bytes
        // match no branch and their value goes unchecked.
        long long expected = 0;
        for (int i = end; i >= first; --i) {
            const int b = frame[static_cast<std::size_t>(i - 1)];
            expected =
                expected * 256 + (i == end && i != first && !isUnsigned && b >= 128 ? b - 256 : b);
        }
        FUZZ_REQUIRE(!a.startAfterEnd && a.value == static_cast<double>(expected));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, kBeaconLength> frame{};
    std::copy_n(data, std::min(size, frame.size()), frame.begin());

    const ReceptionTime rx{"2022-01-20 12:32:10.123 UTC", 1642681930123};
    const TelemetryRecord r = DecodeBeacon(frame, rx);
    FUZZ_REQUIRE(r.RxTime == rx.text && r.RxUtcMs == rx.utcMs);
    // The frame holds the destination address first and the sender's after it; the text turns them
    // round.
    FUZZ_REQUIRE(BeaconAddresses(frame) == AddressOf(&frame[7]) + "->" + AddressOf(&frame[0]));
    FUZZ_REQUIRE(r.ObcTime == DateOf(&frame[23]));
    FUZZ_REQUIRE(r.ObcTime2 == DateOf(&frame[29]));
    FUZZ_REQUIRE(r.Ch32Text == ClockOf(&frame[81]));
    FUZZ_REQUIRE(r.Ch33Text == DateOf(&frame[84]));
    FUZZ_REQUIRE(r.Ch34Text == ClockOf(&frame[90]));

    for (int ch = 0; ch < kChannelCount; ++ch) {
        const double v = r.Value[static_cast<std::size_t>(ch)];
        FUZZ_REQUIRE(std::isfinite(v));
        CheckValueText(v);
    }

    const RecordView view = MakeRecordView(r, '.');
    for (const int ch : {10, 11, 12, 51}) {
        const std::string& hex = view.values[static_cast<std::size_t>(ch)];
        // At most four characters leave room for two hex digits after the prefix, so "&H1F" must
        // read back as 31.
        FUZZ_REQUIRE(hex.starts_with("&H") && hex.size() <= 4);
        FUZZ_REQUIRE(std::strtol(hex.c_str() + 2, nullptr, 16) ==
                     static_cast<long>(r.Value[static_cast<std::size_t>(ch)]));
    }
    FUZZ_REQUIRE(IsIsoDateShape(view.values[43]));
    FUZZ_REQUIRE(view.transponder == "Linear transponder ON" ||
                 view.transponder == "Linear transponder OFF");
    std::size_t flags = 1;
    // Counts separators from 1, as eight flags have seven between them. The step after each hit
    // keeps the search from finding the same one again.
    for (std::size_t at = 0; (at = view.statusFlags.find(" | ", at)) != std::string::npos; ++at) {
        ++flags;
    }
    FUZZ_REQUIRE(flags == 8);

    FrameBytes fb;
    fb.load(frame);
    CheckReaders(fb, frame,
                 size >= kBeaconLength + 11 ? data + kBeaconLength + 8 : nullptr);
    if (size >= kBeaconLength + 8) {
        double any = 0;
        std::memcpy(&any, data + kBeaconLength, sizeof any);
        if (std::isfinite(any)) {
            CheckValueText(any);
            if (any >= 0) {
                const int thousandths = FractionDigits(any);
                // Even a fraction like 0.9999, which rounding would carry to 1000, must stay
                // within three digits.
                FUZZ_REQUIRE(thousandths >= 0 && thousandths <= 999);
            }
        }
        // A whole number of milliseconds reads back whole.
        std::uint32_t seconds = 0;
        std::memcpy(&seconds, data + kBeaconLength, sizeof seconds);
        const int ms = (data[kBeaconLength + 4] | data[kBeaconLength + 5] << 8) % 1000;
        // Most thousandths are not exact in binary, so merely cutting off the fraction could come
        // out one too low.
        FUZZ_REQUIRE(FractionDigits(seconds + ms / 1000.0) == ms);
    }
    return 0;
}

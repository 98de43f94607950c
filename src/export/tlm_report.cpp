/*
 * Lays out one record as text with CRLF line ends. ReportTextsFor fills the values into the
 * captions and units of EmptyReportTexts, and TlmReportText pads them into two columns with
 * PadRight.
 */
#include "export/tlm_report.h"

#include "core/record_text.h"

namespace orvanta {
namespace {

// Characters, not bytes: a value typed into the window may hold UTF-8 sequences.
int CharacterCount(std::string_view text) {
    int count = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "°C" is the three bytes
        // C2 B0 43 and counts as 2.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::string ValueField(const ReportTexts& t, int ch) {
    const auto i = static_cast<std::size_t>(ch);
    return t.values[i] + " " + t.units[i];
}

} // namespace

ReportTexts EmptyReportTexts() {
    ReportTexts texts;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        texts.captions[static_cast<std::size_t>(ch)] = std::string(ChannelCaption(ch));
        texts.units[static_cast<std::size_t>(ch)] = std::string(ChannelUnit(ch));
    }
    return texts;
}

ReportTexts ReportTextsFor(const TelemetryRecord& record, char decimalSeparator) {
    ReportTexts texts = EmptyReportTexts();
    texts.values = MakeRecordView(record, decimalSeparator).values;
    return texts;
}

std::string PadRight(std::string_view text, int width) {
    std::string out(text);
    const int length = CharacterCount(text);
    if (length < width) {
        out.append(static_cast<std::size_t>(width - length), ' ');
    }
    return out;
}

std::string TlmReportText(const ReportTexts& t) {
    std::string out;
    out += kReportTitle;
    out += "\r\n";
    out.append(58, '=');
    out += "\r\n\r\n";
    // Needs an even kChannelCount, since each round also reads e + 1. The bar lines up because 22
    // and 12 characters precede it; a longer text is not cut and pushes it right.
    for (int e = 0; e < kChannelCount; e += 2) {
        out += PadRight(t.captions[static_cast<std::size_t>(e)], 22);
        out += PadRight(ValueField(t, e), 12);
        out += " |  ";
        out += PadRight(t.captions[static_cast<std::size_t>(e + 1)], 22);
        out += ValueField(t, e + 1);
        out += "\r\n";
    }
    return out;
}

} // namespace orvanta

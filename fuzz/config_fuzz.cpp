// conf.ini of any bytes: the settings read are always usable and every problem names its key.
#include "fuzz_check.h"

#include "core/config.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Parses the input as the text of conf.ini and checks the result without knowing what the text
// meant. Numbers must lie in their ranges, names and addresses must have their shapes, and several
// texts must occur in the input as they stand, so that none of them is made up. A key that was not
// taken leaves its optional unset or its string empty, which passes. The problems come last: their
// number is bounded by the lines, and their wording is matched against a fixed list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string defaultFolder = "/opt/orvanta/";
    const orvanta::Config config = orvanta::ParseConfig(text, defaultFolder);

    FUZZ_REQUIRE(!config.port || (*config.port >= 1 && *config.port <= 65535));
    // Only a to z are ruled out, so digits, points and other characters in a host pass.
    FUZZ_REQUIRE(!config.host || std::none_of(config.host->begin(), config.host->end(),
                                              [](char c) { return c >= 'a' && c <= 'z'; }));
    // A target is a bracketed text with a colon somewhere in it, or nothing at all.
    FUZZ_REQUIRE(config.target.empty() ||
                 (config.target.front() == '[' && config.target.back() == ']' &&
                  config.target.find(':') != std::string::npos));
    // A target cannot appear by itself: at least one of host and port must have been taken.
    FUZZ_REQUIRE(config.target.empty() || config.host || config.port);
    FUZZ_REQUIRE(!config.maxInputBytes || *config.maxInputBytes >= 0);
    // A folder taken from the file is a piece of it.
    FUZZ_REQUIRE(config.imagePath == defaultFolder ||
                 text.find(config.imagePath) != std::string_view::npos);

    // The station's keys hold only what their checks let through.
    const orvanta::SidsConfig& sids = config.sids;
    FUZZ_REQUIRE(sids.callsign.find(' ') == std::string::npos &&
                 std::none_of(sids.callsign.begin(), sids.callsign.end(),
                              [](char c) { return c >= 'a' && c <= 'z'; }));
    // A NaN fails both comparisons, so it is caught here together with values out of range.
    FUZZ_REQUIRE(!sids.latitude || (*sids.latitude >= -90 && *sids.latitude <= 90));
    FUZZ_REQUIRE(!sids.longitude || (*sids.longitude >= -180 && *sids.longitude <= 180));
    FUZZ_REQUIRE(sids.locator.empty() || sids.locator.size() == 4 || sids.locator.size() == 6 ||
                 sids.locator.size() == 8);
    FUZZ_REQUIRE(sids.url.empty() || (text.find(sids.url) != std::string_view::npos &&
                                      sids.url.find(' ') == std::string::npos));

    // The orbit's keys likewise.
    FUZZ_REQUIRE(!config.altitudeM || (*config.altitudeM >= -1000 && *config.altitudeM <= 100000));
    FUZZ_REQUIRE(!config.downlinkHz || (*config.downlinkHz >= 1e6 && *config.downlinkHz <= 1e12));
    FUZZ_REQUIRE(!config.tleUrl || text.find(*config.tleUrl) != std::string_view::npos);
    // The sound card's name is one word of the file, as ALSA takes it.
    FUZZ_REQUIRE(!config.audioDevice ||
                 (!config.audioDevice->empty() &&
                  config.audioDevice->find_first_of(" \t") == std::string::npos &&
                  text.find(*config.audioDevice) != std::string_view::npos));

    // One more than the newlines, as the last line may lack one: "a\nb" is two lines. So a line
    // can account for one problem at most on average.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    FUZZ_REQUIRE(config.problems.size() <= lines);
    for (const std::string& problem : config.problems) {
        FUZZ_REQUIRE(problem.starts_with("conf.ini line "));
        // Only the endings are compared, since the text before them varies. A new or reworded
        // problem in ParseConfig must be added here too, or the run stops on the first input that
        // causes it.
        FUZZ_REQUIRE(
            problem.ends_with(" is not a port number 1..65535; ignored") ||
            problem.ends_with(" is neither YES nor NO; taken as NO") ||
            problem.ends_with(" is not a whole number of bytes (0 for no limit); ignored") ||
            problem.ends_with(" holds a blank; ignored") ||
            problem.ends_with(" is not decimal degrees -90..90; ignored") ||
            problem.ends_with(" is not decimal degrees -180..180; ignored") ||
            problem.ends_with(" is not a 4-, 6- or 8-character Maidenhead locator; ignored") ||
            problem.ends_with(" is not an http:// or https:// address; ignored") ||
            problem.ends_with(" is not metres -1000..100000; ignored") ||
            problem.ends_with(" is not a frequency in Hz 1000000..1000000000000; ignored"));
    }
    return 0;
}

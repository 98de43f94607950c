/*
 * Decides which sets of a fetched answer may join the history. The answer passes a row of checks,
 * from HTTP status and page type through parsing and satellite number to a trial build of a track,
 * and the first failure returns with problem set and nothing added. Only then is the history text
 * parsed, for its epochs alone, and the new sets are written out as lines. No file is touched
 * here; the result is text for the caller to append.
 */
#include "orbit/element_update.h"

#include "orbit/track.h"

#include <algorithm>
#include <set>

namespace orvanta::orbit {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view TrimStart(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n' ||
            s.front() == '\xEF' || s.front() == '\xBB' || s.front() == '\xBF')) {
        s.remove_prefix(1);
    }
    return s;
}

} // namespace

ElementUpdate CheckFetchedElements(int httpStatus, std::string_view contentType,
                                   std::string_view body, std::string_view historyText,
                                   int catalogNumber) {
    ElementUpdate update;
    const std::string satellite = "NORAD " + std::to_string(catalogNumber);
    if (httpStatus != 200) {
        update.problem = "the server answered with HTTP status " + std::to_string(httpStatus);
        return update;
    }
    // Either sign is enough: the header in any letter case, as in "Text/HTML", or a body that
    // starts with '<' after blanks and a byte order mark, which catches a page sent under another
    // type.
    if (Lower(contentType).find("html") != std::string::npos || TrimStart(body).starts_with("<")) {
        update.problem = "the server answered with an HTML page, not element sets";
        return update;
    }
    if (body.find("No GP data found") != std::string_view::npos) {
        update.problem =
            "the server has no element set of " + satellite + " (\"No GP data found\")";
        return update;
    }
    const ElementSetsRead read = ReadElementSets(body);
    // One refused set rejects the whole answer, even if others in it were read.
    if (!read.refusals.empty()) {
        update.problem = "the answer's element set is refused:";
        for (const ElementSetRefusal& r : read.refusals) {
            update.problem += " " + r.text() + ";";
        }
        // Drops the last ';', so two refusals read "first; second".
        update.problem.pop_back();
        return update;
    }
    std::vector<ElementSet> sets;
    std::set<int> others;
    for (const ElementSet& s : read.sets) {
        if (s.catalogNumber == catalogNumber) {
            sets.push_back(s);
        } else {
            others.insert(s.catalogNumber);
        }
    }
    if (sets.empty()) {
        update.problem = "the answer holds no element set of " + satellite;
        if (!others.empty()) {
            update.problem += ", only of NORAD";
            for (int n : others) {
                update.problem += " " + std::to_string(n);
            }
        }
        return update;
    }
    for (const ElementSet& s : sets) {
        std::string problem;
        if (!SatelliteTrack::FromElements(s, problem)) {
            update.problem = "the answer's element set is refused: line " +
                             std::to_string(s.firstLine) + ": " + problem;
            return update;
        }
    }
    std::set<double> epochs;
    // Refusals in the history are passed over: a set that cannot be read there adds no epoch.
    for (const ElementSet& s : ReadElementSets(historyText).sets) {
        if (s.catalogNumber == catalogNumber) {
            epochs.insert(s.epochUtcMs);
        }
    }
    for (const ElementSet& s : sets) {
        // insert gives false for an epoch already present, so a set repeated within the answer is
        // added once and then counted as known.
        if (!epochs.insert(s.epochUtcMs).second) {
            ++update.known;
            continue;
        }
        if (!s.name.empty()) {
            update.appendText += s.name + "\n";
        }
        update.appendText += s.line1 + "\n" + s.line2 + "\n";
        update.added.push_back(s);
    }
    return update;
}

} // namespace orvanta::orbit

// A local stand-in for CelesTrak's GP service: three-line element sets as text/plain for the
// catalog numbers it knows, "No GP data found" for others, and an HTML page with a 404 for
// anything but the GP path, as the real service answers.
#pragma once

#include "support/http_stand_in.h"

#include <QUrlQuery>

#include <map>
#include <string>

namespace orvanta::test {

class CelestrakStandIn {
public:
    CelestrakStandIn() {
        http_.answer = [this](const HttpRequest& request, int) { return answer(request); };
    }

    bool listen() { return http_.listen(); }
    // The GP query of a catalog number, as TLE_URL's default asks it.
    std::string url(int catalogNumber) const {
        return "http://127.0.0.1:" + std::to_string(http_.port()) +
               "/NORAD/elements/gp.php?CATNR=" + std::to_string(catalogNumber) + "&FORMAT=TLE";
    }
    std::string urlOf(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(http_.port()) + path;
    }
    int requests() const { return static_cast<int>(http_.requests.size()); }

    // The set it answers for a number: name, line 1 and line 2.
    std::map<int, std::string> sets;
    // Every answer a 200 with an HTML page, as a site in maintenance gives.
    bool maintenance = false;

private:
    HttpAnswer answer(const HttpRequest& request) const {
        const QUrl url(QString::fromUtf8(request.path));
        if (maintenance) {
            return {200, "Content-Type: text/html\r\n",
                    "<html><body>CelesTrak is down for maintenance.</body></html>\n"};
        }
        if (url.path() != "/NORAD/elements/gp.php") {
            return {404, "Content-Type: text/html; charset=UTF-8\r\n",
                    "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                    "<body><h1>Not Found</h1></body></html>\n"};
        }
        const int number = QUrlQuery(url).queryItemValue("CATNR").toInt();
        const auto it = sets.find(number);
        const QByteArray text = it == sets.end() ? QByteArray("No GP data found")
                                                 : QByteArray::fromStdString(it->second);
        return {200, "Content-Type: text/plain; charset=utf-8\r\n", text};
    }

    HttpStandIn http_;
};

} // namespace orvanta::test

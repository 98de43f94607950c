// An environment that names only HOME: the program's XDG folders fall below it, so a test
// never touches the user's own.
#pragma once

#include "core/data_folders.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace orvanta::test {

inline Environment HomeEnvironment(const QString& home) {
    return [home = home.toStdString()](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == "HOME" ? std::optional(home) : std::nullopt;
    };
}

} // namespace orvanta::test

#include "window/config_file.h"

#include "core/config.h"
#include "core/station.h"
#include "station/live_station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace orvanta {
namespace {

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Empty when the file now holds bytes whole; else why not, and the file is as it was.
QString WriteWhole(const QString& path, const std::string& text, bool ownerOnly, bool makeFolder) {
    if (makeFolder && !QDir().mkpath(QFileInfo(path).absolutePath())) {
        return "cannot make its folder";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    if (ownerOnly) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    return file.commit() ? QString() : file.errorString();
}

// What would keep sharing or InfluxDB from starting with the settings.
std::string StartProblems(const Config& config, const Environment& env) {
    std::string sids;
    SidsStation(config.sids, sids);
    std::string influx;
    ConfigInfluxTarget(config, env, influx);
    return sids.empty() || influx.empty() ? sids + influx : sids + "; " + influx;
}

} // namespace

QByteArray ReadConfigText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SettingsWrite WriteSettings(const QString& readPath, const QString& userPath,
                            const std::vector<ConfigChange>& changes, const Environment& env) {
    SettingsWrite result;
    if (changes.empty()) {
        return result;
    }
    for (const ConfigChange& change : changes) {
        if (const std::string problem = ConfigChangeProblem(change); !problem.empty()) {
            const ConfigKey* key = FindConfigKey(change.key);
            result.refusal =
                (key != nullptr ? Q(key->caption) + " (" + Q(key->group) + "): " : QString()) +
                Q(problem) + "; nothing was written";
            result.refusedKey = change.key;
            return result;
        }
    }
    const bool read = QFileInfo(readPath).isFile();
    const QByteArray bytes = read ? ReadConfigText(readPath) : QByteArray();
    const std::string before(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::string after = RewriteConfig(before, changes);
    // A key set on its own may leave a station or server incomplete; what was so already is said
    // at start and does not stop the change.
    const std::string problem = StartProblems(ParseConfig(after, {}), env);
    if (!problem.empty() && problem != StartProblems(ParseConfig(before, {}), env)) {
        result.refusal = Q(problem) + "; nothing was written";
        return result;
    }
    const bool ownerOnly = !ConfigValue(after, "INFLUX_PASSWORD").value_or("").empty();
    const auto cannot = [](const QString& path, const QString& why) {
        return "cannot write " + QDir::toNativeSeparators(path) + ": " + why;
    };
    // The folder of a conf.ini beside the program is never made again: a stick that was pulled
    // takes its folder along.
    const QString readProblem = WriteWhole(readPath, after, ownerOnly, readPath == userPath);
    if (readProblem.isEmpty()) {
        result.path = readPath;
        result.text = std::move(after);
        return result;
    }
    if (readPath == userPath) {
        result.refusal = cannot(readPath, readProblem) + "; nothing was written";
        return result;
    }
    if (const QString why = WriteWhole(userPath, after, ownerOnly, true); !why.isEmpty()) {
        result.refusal = cannot(userPath, why) + ", nor " + QDir::toNativeSeparators(readPath) +
                         ": " + readProblem + "; nothing was written";
        return result;
    }
    result.path = userPath;
    result.text = std::move(after);
    result.note = cannot(readPath, readProblem) +
                  (read ? "; that one is still read first at the next start" : QString());
    return result;
}

} // namespace orvanta

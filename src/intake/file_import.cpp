#include "intake/file_import.h"

#include "intake/kiss_import.h"
#include "intake/satnogs_import.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orvanta {

InputKind InputKindForPath(const std::string& path) {
    if (path.size() >= 4) {
        std::string ext = path.substr(path.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        if (ext == ".csv") {
            return InputKind::Satnogs;
        }
    }
    return InputKind::Kiss;
}

void SortWorkList(std::vector<std::string>& paths) { std::stable_sort(paths.begin(), paths.end()); }

namespace {

std::span<const std::uint8_t> Bytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

} // namespace

std::optional<QByteArray> ReadWholeFile(const std::string& path, std::string& reason) {
    const QString name = QString::fromStdString(path);
    if (QFileInfo(name).isDir()) {
        reason = "is a folder, not a file";
        return std::nullopt;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString().toStdString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString().toStdString();
        return std::nullopt;
    }
    return bytes;
}

std::optional<KissImportCounts> ImportKissFile(RecordStore& store, const std::string& path,
                                               std::string& reason) {
    const auto content = ReadWholeFile(path, reason);
    if (!content) {
        return std::nullopt;
    }
    ReceptionTime rx;
    return ImportKissBytes(store, rx, Bytes(*content));
}

ImportSummary ImportWorkList(RecordStore& store, std::vector<std::string> inputs,
                             std::optional<InputKind> forcedKind, ImportObserver* observer) {
    ImportSummary summary;
    store.reset();
    SortWorkList(inputs);
    ReceptionTime rx;
    const int count = static_cast<int>(inputs.size());
    for (int i = 0; i < count; ++i) {
        if (observer != nullptr && !observer->keepGoing()) {
            break;
        }
        const std::string& path = inputs[static_cast<std::size_t>(i)];
        summary.lastPath = path;
        if (observer != nullptr) {
            observer->beforeFile(i, count, path);
        }
        std::string reason;
        const auto content = ReadWholeFile(path, reason);
        if (!content) {
            summary.problems.push_back({path, reason});
        } else if (forcedKind.value_or(InputKindForPath(path)) == InputKind::Satnogs) {
            ++summary.files;
            const std::string_view text(content->constData(),
                                        static_cast<std::size_t>(content->size()));
            LineProgress progress;
            if (observer != nullptr) {
                progress = [observer](int done, int total) { observer->linesDone(done, total); };
            }
            SatnogsCounts counts = ImportSatnogsCsv(store, rx, text, progress);
            summary.beacons += counts.beacons;
            summary.dropped += counts.dropped;
            if (!counts.addresses.empty()) {
                summary.addresses = counts.addresses;
            }
            summary.satnogs.push_back(std::move(counts));
        } else {
            ++summary.files;
            const KissImportCounts counts = ImportKissBytes(store, rx, Bytes(*content));
            summary.beacons += counts.beacons;
            summary.dropped += counts.dropped;
            summary.photoPackets += counts.photoPackets;
            summary.photoLines += counts.photoLines;
            if (!counts.addresses.empty()) {
                summary.addresses = counts.addresses;
            }
        }
        if (observer != nullptr) {
            observer->afterFile(i, count, summary);
        }
    }
    return summary;
}

} // namespace orvanta

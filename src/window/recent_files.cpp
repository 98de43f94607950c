/*
 * Holds the last folder and the recent files in memory, reading them from the settings once at
 * construction and writing both back after every change. Readers are answered from memory, so a
 * failed write costs nothing until the next session.
 */
#include "window/recent_files.h"

#include "window/kept_settings.h"

#include <QFileInfo>

#include <utility>

namespace orvanta {

RecentFiles::RecentFiles(QString settingsPath) : settingsPath_(std::move(settingsPath)) {
    const auto settings = OpenKeptSettings(settingsPath_);
    settings->beginGroup("files");
    lastFolder_ = settings->value("folder").toString();
    files_ = settings->value("recent").toStringList().mid(0, kMaxFiles);
    settings->endGroup();
}

QString RecentFiles::folder() const {
    // A folder on a disk since unmounted would open the dialog somewhere else anyway.
    return !lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir() ? lastFolder_ : firstFolder_;
}

void RecentFiles::useFolderOf(const QString& path) {
    lastFolder_ = QFileInfo(path).absolutePath();
    save();
}

void RecentFiles::add(const QStringList& paths) {
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // Taken out before it goes in front, so a file is listed once: adding a, then b to the
        // list c, a gives b, a, c.
        files_.removeAll(absolute);
        files_.prepend(absolute);
    }
    files_ = files_.mid(0, kMaxFiles);
    save();
}

void RecentFiles::remove(const QString& path) {
    files_.removeAll(path);
    save();
}

void RecentFiles::save() const {
    const auto settings = OpenKeptSettings(settingsPath_);
    settings->beginGroup("files");
    settings->setValue("folder", lastFolder_);
    settings->setValue("recent", files_);
    settings->endGroup();
}

} // namespace orvanta

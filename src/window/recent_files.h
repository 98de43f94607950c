// What the file dialogs remember: the folder used last, where each of them opens, and the files
// imported last. Kept in the windows' settings to outlive the session, and in memory to last the
// session when those cannot be written.
#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

class RecentFiles {
public:
    static constexpr int kMaxFiles = 8;

    // settingsPath: an ini file; empty for the user's own settings.
    explicit RecentFiles(QString settingsPath);

    // Where dialogs open before one was used, or when the folder used last is gone.
    void setFirstFolder(const QString& folder) { firstFolder_ = folder; }
    QString folder() const;
    // A dialog chose path: its folder is where the next one opens.
    void useFolderOf(const QString& path);

    // Most recent first, each an absolute path.
    const QStringList& files() const { return files_; }
    // Files imported in this order: the last becomes the first.
    void add(const QStringList& paths);
    void remove(const QString& path);

private:
    void save() const;

    QString settingsPath_;
    QString firstFolder_;
    QString lastFolder_;
    QStringList files_;
};

} // namespace orvanta

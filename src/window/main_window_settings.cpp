// The main window's settings dialog: conf.ini's keys written where the program reads them, and
// applied as start-up applies them.
#include "core/config.h"
#include "window/config_file.h"
#include "window/main_window.h"
#include "window/settings_dialog.h"

#include <QDir>

namespace orvanta {

void MainWindow::showSettings() {
    // A dialog closed is made anew, with the file as it is now.
    if (settingsDialog_ && !settingsDialog_->isVisible()) {
        delete settingsDialog_;
    }
    if (!settingsDialog_) {
        const QString path = QString::fromStdString(view_.configPath);
        const QByteArray text = ReadConfigText(path);
        settingsDialog_ = new SettingsDialog(text.toStdString(), path, this);
        connect(settingsDialog_, &SettingsDialog::saveAsked, this, &MainWindow::saveSettings);
        connect(settingsDialog_, &QDialog::finished, settingsDialog_, &QObject::deleteLater);
    }
    // Beside the window, which goes on receiving meanwhile.
    settingsDialog_->open();
    settingsDialog_->raise();
    settingsDialog_->activateWindow();
}

void MainWindow::saveSettings() {
    const Environment& env = env_.environment;
    const SettingsWrite written =
        WriteSettings(QString::fromStdString(view_.configPath),
                      QString::fromStdString(ConfigHome(env) + "/orvanta/conf.ini"),
                      settingsDialog_->changes(), env);
    if (!written.refusal.isEmpty()) {
        settingsDialog_->refuse(written.refusal, written.refusedKey);
        return;
    }
    settingsDialog_->accept();
    if (written.path.isEmpty()) {
        setStatus("settings unchanged");
        return;
    }
    view_.configPath = written.path.toStdString();
    QStringList said{"settings written to " + QDir::toNativeSeparators(written.path)};
    if (!written.note.isEmpty()) {
        said << written.note;
    }
    said << applyConfig(ParseConfig(written.text, DefaultSnapshotFolder(env)));
    tell(said.join("; "));
}

} // namespace orvanta

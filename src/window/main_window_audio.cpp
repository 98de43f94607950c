// The main window's "Sound card": live reception from conf.ini's AUDIO_DEVICE into the session
// the KISS client feeds, with the input level and the counts beside the box.
#include "window/main_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace orvanta {

void MainWindow::toggleSoundCard() {
    if (soundCardCheck->isChecked()) {
        soundCard_->start(audioDevice_);
        showSoundCounts();
    } else {
        soundCard_->stop();
        soundLevel->setValue(0);
    }
}

void MainWindow::showSoundCounts() {
    soundCounts->setText(QString("%1 frames, %2 FCS failures")
                             .arg(soundCard_->frames())
                             .arg(soundCard_->fcsFailures()));
    // 60 dB below full scale to full scale: a discriminator's output lies well within.
    const double level = soundCard_->level();
    const double dbfs = level > 0 ? 20 * std::log10(level) : -60;
    soundLevel->setValue(
        static_cast<int>(std::lround(std::clamp(dbfs + 60, 0.0, 60.0) * 100 / 60)));
    soundLevel->setToolTip(QString("input level %1 dBFS").arg(std::lround(dbfs)));
}

void MainWindow::soundCardEnded(const QString& reason) {
    soundCardCheck->setChecked(false);
    soundLevel->setValue(0);
    const QString device = QString::fromStdString(soundCard_->device());
    tell("Sound card: " + device + (reason.isEmpty() ? " ended" : ": " + reason));
}

} // namespace orvanta

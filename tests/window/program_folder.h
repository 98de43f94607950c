// A main window's environment for a test: conf.ini beside the program in folder, and a home of
// the test's own below it, so that no test touches the user's files.
#pragma once

#include "support/home_environment.h"
#include "window/main_window.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace orvanta::test {

inline WindowEnvironment ProgramIn(const QString& folder, const QByteArray& conf) {
    QFile file(QDir(folder).filePath("conf.ini"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
    file.write(conf);
    file.close();
    WindowEnvironment env;
    env.programFolder = folder;
    env.environment = HomeEnvironment(QDir(folder).filePath("home"));
    return env;
}

} // namespace orvanta::test

#include "support/local_only.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    orvanta::test::KeepRequestsLocal();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "support/local_only.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    orvanta::test::KeepRequestsLocal();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

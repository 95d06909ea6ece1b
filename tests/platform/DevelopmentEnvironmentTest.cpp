#include "platform/DevelopmentEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using zelvora::DevelopmentEnvironment;

TEST(DevelopmentEnvironmentTest, BuildTreeContainsOnlyItsOwnDescendants)
{
    struct Case {
        const char* executable;
        const char* tree;
        bool inside;
    };
    const Case cases[] = {
        {"/src/zelvora/build/src/zelvora", "/src/zelvora/build", true},
        {"/src/zelvora/build/../build/zelvora", "/src/zelvora/build/", true},
        {"/src/zelvora/build-release/zelvora", "/src/zelvora/build", false},
        {"/usr/bin/zelvora", "/src/zelvora/build", false},
        {"/src/zelvora/build", "/src/zelvora/build", false},
        {"", "/src/zelvora/build", false},
        {"/src/zelvora/build/zelvora", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DevelopmentEnvironment::isInsideBuildTree(c.executable, c.tree), c.inside) << c.executable;
}

TEST(DevelopmentEnvironmentTest, EnvironmentVariableAndForcedAnswer)
{
    const QByteArray saved = qgetenv("ZELVORA_DEV_MODE");
    qputenv("ZELVORA_DEV_MODE", "1");
    EXPECT_TRUE(DevelopmentEnvironment::environmentRequestsDevelopmentMode());
    qputenv("ZELVORA_DEV_MODE", "0");
    EXPECT_FALSE(DevelopmentEnvironment::environmentRequestsDevelopmentMode());

    // This test program runs from the build tree.
    EXPECT_TRUE(DevelopmentEnvironment::detect().developmentMode);
    DevelopmentEnvironment::setForcedForTesting(false);
    EXPECT_FALSE(DevelopmentEnvironment::isDevelopmentMode());
    DevelopmentEnvironment::setForcedForTesting(true);
    EXPECT_TRUE(DevelopmentEnvironment::isDevelopmentMode());
    DevelopmentEnvironment::setForcedForTesting(std::nullopt);

    if (saved.isNull())
        qunsetenv("ZELVORA_DEV_MODE");
    else
        qputenv("ZELVORA_DEV_MODE", saved);
}

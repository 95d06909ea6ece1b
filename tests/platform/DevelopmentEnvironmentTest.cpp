/*
 * Tests how development mode is decided. It is on in a debug build, or when ZELVORA_DEV_MODE holds
 * "1" after trimming. A forced answer set for tests overrides both, and detect() reports it with
 * the reason "forced". The fixture saves the variable and restores it afterwards, and it clears
 * the forced answer, so no case leaks into the next one.
 */
#include "platform/DevelopmentEnvironment.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using zelvora::DevelopmentEnvironment;

namespace {

// Restores ZELVORA_DEV_MODE and the forced answer when the test ends.
class DevelopmentEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = qgetenv("ZELVORA_DEV_MODE"); }
    void TearDown() override
    {
        // The forced answer is set through a static call, so it outlives this test unless it is
        // reset here.
        DevelopmentEnvironment::setForcedForTesting(std::nullopt);
        // qgetenv gives a null array when the variable was unset, which tells an absent variable
        // apart from one set to an empty value.
        if (m_saved.isNull())
            qunsetenv("ZELVORA_DEV_MODE");
        else
            qputenv("ZELVORA_DEV_MODE", m_saved);
    }

    // Compares the build type the test was compiled with against "Debug".
    static bool builtAsDebug() { return QStringLiteral(ZELVORA_TEST_BUILD_TYPE) == QLatin1String("Debug"); }

private:
    QByteArray m_saved;
};

} // namespace

TEST_F(DevelopmentEnvironmentTest, DebugBuildsOnlyAndNeverWhereTheProgramRuns)
{
    qunsetenv("ZELVORA_DEV_MODE");
    EXPECT_EQ(DevelopmentEnvironment::isDebugBuild(), builtAsDebug());
    // This program runs from inside the build folder: in a release build that alone must leave
    // development mode off.
    ASSERT_TRUE(QCoreApplication::applicationFilePath().startsWith(QDir(QStringLiteral(ZELVORA_TEST_BUILD_DIR)).canonicalPath()));
    // detect() returns the decision together with a reason, which is printed if the check fails.
    const DevelopmentEnvironment::Detection detection = DevelopmentEnvironment::detect();
    EXPECT_EQ(detection.developmentMode, builtAsDebug()) << detection.reason.toStdString();
}

TEST_F(DevelopmentEnvironmentTest, EnvironmentVariableTurnsItOnOnlyWhenOne)
{
    struct Case {
        const char* value;
        bool requests;
    };
    // The value is trimmed and must then be exactly "1", so " 1 " counts while "true" and "yes" do
    // not.
    const Case cases[] = {{"1", true}, {" 1 ", true}, {"0", false}, {"", false}, {"true", false}, {"yes", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        qputenv("ZELVORA_DEV_MODE", c.value);
        EXPECT_EQ(DevelopmentEnvironment::environmentRequestsDevelopmentMode(), c.requests);
        // A debug build turns the mode on whatever the variable says.
        EXPECT_EQ(DevelopmentEnvironment::isDevelopmentMode(), c.requests || builtAsDebug());
    }
}

TEST_F(DevelopmentEnvironmentTest, TestsCanForceTheAnswer)
{
    qputenv("ZELVORA_DEV_MODE", "1");
    // Forcing false wins even though the variable asks for the mode.
    DevelopmentEnvironment::setForcedForTesting(false);
    EXPECT_FALSE(DevelopmentEnvironment::isDevelopmentMode());
    qunsetenv("ZELVORA_DEV_MODE");
    DevelopmentEnvironment::setForcedForTesting(true);
    EXPECT_TRUE(DevelopmentEnvironment::isDevelopmentMode());
    EXPECT_EQ(DevelopmentEnvironment::detect().reason, "forced");
    DevelopmentEnvironment::setForcedForTesting(std::nullopt);
    // Clearing the forced answer brings back the normal rule, and with the variable unset only the
    // build type decides.
    EXPECT_EQ(DevelopmentEnvironment::isDevelopmentMode(), builtAsDebug());
}

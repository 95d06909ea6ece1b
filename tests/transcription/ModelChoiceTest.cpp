/*
 * Checks how the device detector ranks a host and how the model selector and suitability checks
 * follow that rank, then checks the model name table and the storage helper's free-space
 * arithmetic. Each detector except the two built with no arguments reads a stubbed host
 * description, so these results do not depend on the machine running the tests. The storage checks
 * also inject the volume query, and only the last line measures a real volume.
 */
#include "transcription/DeviceCapabilityDetector.h"
#include "transcription/StorageUtilities.h"
#include "transcription/WhisperModelSelector.h"

#include <gtest/gtest.h>

using namespace zelvora;
using Tier = DeviceCapabilityDetector::PerformanceTier;
using ModelSize = WhisperModelSelector::ModelSize;

namespace {

// Builds a detector from the given values. With no memory value the bytes field keeps its default,
// which the detector reports as 8 GB. For example, 31.9 becomes 31.9 × 1073741824 bytes, truncated
// to an integer.
DeviceCapabilityDetector machine(std::optional<double> memoryGB, int processors)
{
    return DeviceCapabilityDetector([=] {
        DeviceCapabilityDetector::HostInfo info;
        if (memoryGB)
            info.physicalMemoryBytes = static_cast<quint64>(*memoryGB * 1073741824.0);
        info.activeProcessors = processors;
        return info;
    });
}

} // namespace

TEST(ModelChoiceTest, TierModelAndSuitabilityFollowMemoryAndProcessors)
{
    // The rows sit on the edges of the medium tier. 32 GB with 12 processors reaches it, but 11
    // processors or 31.9 GB drops to low even with plenty of the other. Unknown memory stays low
    // even at 64 processors.
    struct Case {
        std::optional<double> memoryGB;
        int processors;
        Tier tier;
        const char* accurateModel;
        bool mediumSuitable;
    } cases[] = {
        {32.0, 12, Tier::medium, "whisper-medium", true},
        {64.0, 11, Tier::low, "whisper-small", false},
        {31.9, 16, Tier::low, "whisper-small", false},
        {std::nullopt, 64, Tier::low, "whisper-small", false}, // memory unknown counts as 8 GB
    };
    for (const Case& c : cases) {
        const auto detector = machine(c.memoryGB, c.processors);
        const WhisperModelSelector selector(detector);
        const std::string label = std::to_string(c.processors) + " cores";
        EXPECT_EQ(detector.performanceTier(), c.tier) << label;
        EXPECT_EQ(selector.selectModel(TranscriptionOption::fastLocal), QStringLiteral("whisper-tiny")) << label;
        EXPECT_EQ(selector.selectModel(TranscriptionOption::accurateLocal), QString::fromLatin1(c.accurateModel)) << label;
        EXPECT_EQ(selector.selectModel(TranscriptionOption::cloud), QString()) << label;
        EXPECT_TRUE(detector.isModelSuitable(QStringLiteral("whisper-tiny")));
        EXPECT_TRUE(detector.isModelSuitable(QStringLiteral("whisper-small")));
        EXPECT_EQ(detector.isModelSuitable(QStringLiteral("whisper-medium")), c.mediumSuitable) << label;
        EXPECT_FALSE(detector.isModelSuitable(QStringLiteral("whisper-large-v3"))) << label;
        // A name the detector does not know is judged by tier alone: it is suitable on every tier
        // except low.
        EXPECT_EQ(detector.isModelSuitable(QStringLiteral("other")), c.tier != Tier::low) << label;
    }
    EXPECT_DOUBLE_EQ(machine(std::nullopt, 4).physicalMemoryGB(), 8.0);
    EXPECT_GT(DeviceCapabilityDetector().physicalMemoryGB(), 0.0);
    EXPECT_GE(DeviceCapabilityDetector().activeProcessorCount(), 1);
}

TEST(ModelChoiceTest, ModelNames)
{
    QStringList names;
    for (ModelSize size : WhisperModelSelector::allModelSizes())
        names << WhisperModelSelector::rawValue(size);
    EXPECT_EQ(names, (QStringList{"whisper-tiny", "whisper-small", "whisper-medium", "whisper-large-v3"}));
    EXPECT_EQ(WhisperModelSelector::modelSize(QStringLiteral("whisper-medium")), ModelSize::medium);
    EXPECT_EQ(WhisperModelSelector::modelSize(QStringLiteral("Whisper-Medium")), std::nullopt);
    EXPECT_EQ(WhisperModelSelector::fromName(QStringLiteral("whisper-large-v3")), ModelSize::largeV3);
    // modelSize accepts exact, case-sensitive names only and otherwise gives nullopt, while
    // fromName falls back to the tiny model for any unknown name.
    EXPECT_EQ(WhisperModelSelector::fromName(QStringLiteral("anything")), ModelSize::tiny);
}

TEST(ModelChoiceTest, FreeSpaceCheck)
{
    // 94371840 bytes is 90 × 1048576. Exactly 90 passes and 90.001 fails, so the argument counts
    // units of 1048576 bytes and equality is enough.
    const StorageUtilities exact(QStringLiteral("/models"), [](const QString&) { return std::optional<quint64>(94371840ULL); });
    EXPECT_TRUE(exact.hasEnoughSpace(90));
    EXPECT_FALSE(exact.hasEnoughSpace(90.001));

    // An unmeasurable volume counts as 1 GiB free.
    const StorageUtilities unknown(QStringLiteral("/models"), [](const QString&) { return std::optional<quint64>(); });
    EXPECT_EQ(unknown.availableDiskSpace(), 1073741824ULL);
    EXPECT_TRUE(unknown.hasEnoughSpace(900));
    EXPECT_FALSE(unknown.hasEnoughSpace(3600));

    // The real volume, measured through a folder that does not exist yet.
    EXPECT_TRUE(StorageUtilities::queryVolume(QStringLiteral("/tmp/does/not/exist/yet")).has_value());
}

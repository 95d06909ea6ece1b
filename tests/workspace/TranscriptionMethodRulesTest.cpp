/*
 * Checks the wording of the processing-time estimate and how each transcription option's
 * availability decides its disabled state, warning text and click result. Both tests call static
 * rules on TranscriptionMethodRules directly, with no widgets or view models.
 */
#include "workspace/TranscriptionMethodRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zelvora;
using Rules = TranscriptionMethodRules;

TEST(TranscriptionMethodRulesTest, EstimateTable)
{
    // One table row: an option, a media length in seconds, and the text expected after the fixed
    // "Estimated processing time: " prefix.
    struct Case {
        TranscriptionOption option;
        double seconds;
        const char* text;
    };
    // The same length costs a different time per option: 3600 s reads as "~20 minutes" for cloud
    // but "~1 hour 30 min" for accurateLocal. The last four rows show that short, zero and
    // negative lengths all collapse to "Less than a minute".
    const Case cases[] = {
        {TranscriptionOption::fastLocal, 120, "~1 minutes"},
        {TranscriptionOption::fastLocal, 600, "~5 minutes"},
        {TranscriptionOption::accurateLocal, 3600, "~1 hour 30 min"},
        {TranscriptionOption::accurateLocal, 4800, "~2 hours "},
        {TranscriptionOption::accurateLocal, 7199, "~2 hours 59 min"},
        {TranscriptionOption::cloud, 3600, "~20 minutes"},
        {TranscriptionOption::cloud, 11000, "~1 hour 3 min"},
        {TranscriptionOption::fastLocal, 100, "Less than a minute"},
        {TranscriptionOption::cloud, 170, "Less than a minute"},
        {TranscriptionOption::cloud, 0, "Less than a minute"},
        {TranscriptionOption::accurateLocal, -50, "Less than a minute"},
    };
    // Each row compares the full string exactly and streams the option's raw value and the
    // seconds, so a failure names its row.
    for (const Case& c : cases)
        EXPECT_EQ(Rules::estimatedProcessingTime(c.option, c.seconds), QStringLiteral("Estimated processing time: ") + QLatin1String(c.text))
            << c.option.rawValue().toStdString() << " " << c.seconds;
    // An unknown, NaN or infinite length gives no estimate at all, not a zero-length one.
    EXPECT_FALSE(Rules::estimatedProcessingTime(TranscriptionOption::cloud, std::nullopt));
    EXPECT_FALSE(Rules::estimatedProcessingTime(TranscriptionOption::cloud, std::nan("")));
    EXPECT_FALSE(Rules::estimatedProcessingTime(TranscriptionOption::cloud, std::numeric_limits<double>::infinity()));
    // A huge but finite length still yields an approximate estimate rather than no value.
    EXPECT_TRUE(Rules::estimatedProcessingTime(TranscriptionOption::cloud, 1e300)->startsWith("Estimated processing time: ~"));
}

TEST(TranscriptionMethodRulesTest, AvailabilityDecidesRowsWarningsAndClicks)
{
    // The second flag governs the local options and the third the cloud option, as the warnings
    // below confirm.
    EXPECT_TRUE(Rules::isDisabled(TranscriptionOption::fastLocal, false, true));
    EXPECT_FALSE(Rules::isDisabled(TranscriptionOption::cloud, false, true));
    EXPECT_TRUE(Rules::isDisabled(TranscriptionOption::cloud, true, false));
    EXPECT_EQ(Rules::availabilityWarning(TranscriptionOption::accurateLocal, false, true),
              QStringLiteral("Local transcription requires downloading models first."));
    EXPECT_EQ(Rules::availabilityWarning(TranscriptionOption::cloud, true, false),
              QStringLiteral("Cloud transcription requires a valid API key. Please configure one in settings."));
    // A local option whose models are present carries no warning, whatever the cloud flag says.
    EXPECT_FALSE(Rules::availabilityWarning(TranscriptionOption::fastLocal, true, false));
    // A click on an unavailable local row asks for a model download, while a click on an
    // unavailable cloud row is ignored.
    EXPECT_EQ(Rules::rowClick(TranscriptionOption::fastLocal, false, true), Rules::ClickOutcome::requestModelDownload);
    EXPECT_EQ(Rules::rowClick(TranscriptionOption::cloud, true, false), Rules::ClickOutcome::ignore);
    EXPECT_EQ(Rules::rowClick(TranscriptionOption::cloud, false, true), Rules::ClickOutcome::select);
}

#pragma once

#include "transcript_store/TranscriptDatabase.h"

#include <QString>

namespace zelvora::testing {

// A track whose three lines are spoken well after the times the model gives for them.
inline TranscriptSegments lateSegments()
{
    return {{QStringLiteral("Welcome to our special episode everyone"), 150.0, 155.0},
            {QStringLiteral("That's the craziest thing I have seen"), 300.0, 305.0},
            {QStringLiteral("Thanks for watching"), 900.0, 905.0}};
}

// The model's answer for those lines: moment times given 145 s early for the first quote.
inline QString answerWithQuotes()
{
    return QStringLiteral("#SECTION: [Intro][00:00-05:00]\n"
                          "* [00:05] [important] - \"Welcome to our special episode\" Host opens\n"
                          "* [05:01] [funny] - \"That's the craziest thing\" Laughs\n"
                          "#SECTION: [End][15:00-15:10]\n"
                          "* [15:01] [story] - \"Thanks for watching\" Goodbye\n");
}

} // namespace zelvora::testing

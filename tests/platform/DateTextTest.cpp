#include "platform/DateText.h"

#include <gtest/gtest.h>

using namespace zelvora;

namespace {

// ICU separates the time from its day period with a narrow no-break space in some versions.
QString plainSpaces(QString text)
{
    return text.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
}

} // namespace

// The medium date style names the month (short dates in figures are not it) and the short time
// style leaves the seconds out, each in the locale's own order, in the given time zone.
TEST(DateTextTest, MediumDateAndShortTimeInTheLocalesOwnWords)
{
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 42), QTimeZone::utc());
    struct Case {
        const char* locale;
        QByteArray zone;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US", "UTC", "Mar 5, 2026, 2:07 PM"},
        {"en_GB", "UTC", "5 Mar 2026, 14:07"},
        {"de_DE", "UTC", "05.03.2026, 14:07"},
        {"fr_FR", "UTC", "5 mars 2026, 14:07"},
        {"en_US", "Asia/Tokyo", "Mar 5, 2026, 11:07 PM"},
        {"en_US", "America/New_York", "Mar 5, 2026, 9:07 AM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plainSpaces(DateText::mediumDateShortTime(when, QLocale(QString::fromLatin1(c.locale)), QTimeZone(c.zone))),
                  QString::fromUtf8(c.expected))
            << c.locale << " " << c.zone.constData();
    }
}

TEST(DateTextTest, NoDateNoText)
{
    EXPECT_TRUE(DateText::mediumDateShortTime(QDateTime()).isEmpty());
}

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace zelvora {

// Dates and times as the user's locale writes them. The texts a user reads with a date in them
// ("created", "Last checked:", an export's "Generated on:") all come from here.
class DateText {
public:
    // The medium date style with the short time style ("Mar 5, 2026, 2:07 PM" in American
    // English, "05.03.2026, 14:07" in German), in `zone`.
    static QString mediumDateShortTime(const QDateTime& when, const QLocale& locale = QLocale(),
                                       const QTimeZone& zone = QTimeZone::systemTimeZone());
};

} // namespace zelvora

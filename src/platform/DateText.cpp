/*
 * Formats an instant with ICU's medium date and short time styles. The ICU locale comes from the
 * Qt locale's name and the zone from the Qt zone's ID. An invalid instant yields an empty string.
 */
#include "platform/DateText.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace zelvora {

QString DateText::mediumDateShortTime(const QDateTime& when, const QLocale& locale, const QTimeZone& zone)
{
    if (!when.isValid())
        return {};
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    // Without an ICU formatter, Qt's own short format in the same zone is used instead.
    if (!format)
        return QLocale(locale).toString(when.toTimeZone(zone), QLocale::ShortFormat);
    const QByteArray zoneId = zone.isValid() ? zone.id() : QByteArray("UTC");
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(when.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace zelvora

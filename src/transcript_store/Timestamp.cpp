#include "transcript_store/Timestamp.h"

#include <QByteArray>
#include <QStringList>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>

namespace zelvora {

namespace {

// 2^63: the first whole number that no longer fits a signed 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

QString fallbackStamp() { return QStringLiteral("00:00"); }

// The C locale, so a user locale with a decimal comma never changes how stamps are read.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// One stamp piece as a number: the whole piece must be one strtod number, nothing around it,
// and finite.
std::optional<double> parsePiece(const QString& piece)
{
    if (piece.isEmpty() || piece.front().isSpace())
        return std::nullopt;
    const QByteArray bytes = piece.toUtf8();
    const char* begin = bytes.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    if (end == begin || end != begin + bytes.size())
        return std::nullopt;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

QString formatTimestamp(double seconds)
{
    if (!std::isfinite(seconds))
        return fallbackStamp();
    const double rounded = std::round(seconds); // halves away from zero
    if (rounded < 0.0 || rounded >= kInt64Limit)
        return fallbackStamp();
    const auto total = static_cast<long long>(rounded);
    const long long hours = total / 3600;
    const long long minutes = (total / 60) % 60;
    const long long secs = total % 60;
    if (total < 3600)
        return QString::asprintf("%02lld:%02lld", total / 60, secs);
    return QString::asprintf("%lld:%02lld:%02lld", hours, minutes, secs);
}

double parseTimestamp(const QString& text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    const QStringList pieces = cleaned.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (pieces.size() != 2 && pieces.size() != 3)
        return 0.0;

    double values[3] = {0.0, 0.0, 0.0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto value = parsePiece(pieces.at(i));
        if (!value)
            return 0.0;
        values[i] = *value;
    }

    double result = 0.0;
    if (pieces.size() == 3)
        result = values[1] * 60.0 + values[0] * 3600.0 + values[2];
    else
        result = values[0] * 60.0 + values[1];
    // Finite pieces can still sum past the double range.
    return std::isfinite(result) ? result : 0.0;
}

} // namespace zelvora

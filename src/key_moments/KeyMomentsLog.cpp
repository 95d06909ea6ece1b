/*
 * Writes the key-moments log lines through the platform's `logLine`, each with an emoji level
 * mark. It formats doubles for those lines, and it counts or cuts text by user-perceived character
 * (grapheme cluster). The prefix, suffix and length helpers all work from one list of cluster end
 * positions built with QTextBoundaryFinder.
 */
#include "key_moments/KeyMomentsLog.h"

#include "platform/Log.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <charconv>
#include <cmath>

namespace zelvora {

void kmInfo(const QString& message) { logLine(QStringLiteral("ℹ️ ") + message); }
void kmWarning(const QString& message) { logLine(QStringLiteral("⚠️ ") + message); }
void kmError(const QString& message) { logLine(QStringLiteral("❌ ") + message); }
void kmDetail(const QString& message) { logLine(QStringLiteral("🔍 ") + message); }
void kmPlain(const QString& message) { logLine(message); }

// Text for NaN and the infinities is fixed, because `std::to_chars` would not give the "nan"/"inf"
// spelling chosen here.
QString kmNumber(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Zero is excluded from the exponent form, so 0.0 prints as "0.0". For example, 0.00005 takes
    // the exponent form "5e-05", while 0.0001 stays fixed.
    const bool scientific = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
    // With no precision argument, `to_chars` writes the shortest text that reads back as the same
    // double. 64 bytes holds any such text in either format.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      scientific ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    // A fixed whole number such as 5 comes out as "5" and gains ".0"; -0.0 becomes "-0.0". The
    // exponent form is left without ".0".
    if (!scientific && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

namespace {
// Lists the end offset, in UTF-16 code units, of each grapheme cluster. The first boundary after
// position 0 is the end of the first cluster.
QList<int> graphemeBoundaries(const QString& text)
{
    QList<int> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype position = finder.toNextBoundary(); position != -1; position = finder.toNextBoundary())
        boundaries.append(static_cast<int>(position));
    return boundaries; // ends of the characters, the last one being the text's length
}
} // namespace

QString kmPrefix(const QString& text, int count)
{
    if (count <= 0)
        return {};
    // Cheap path: plain text (no surrogates, no combining marks) is counted by code unit.
    if (text.size() <= count)
        return text;
    const QList<int> ends = graphemeBoundaries(text);
    if (ends.size() <= count)
        return text;
    // The text is cut at the end of the `count`-th cluster. For ends [1, 3, 4] and a count of 2,
    // it returns `left(3)`, which keeps a two-unit cluster whole.
    return text.left(ends.at(count - 1));
}

QString kmSuffix(const QString& text, int count)
{
    if (count <= 0)
        return {};
    const QList<int> ends = graphemeBoundaries(text);
    if (ends.size() <= count)
        return text;
    // The cut starts at the end of the cluster before the last `count` clusters. For "abcde" (ends
    // [1,2,3,4,5]) and a count of 2, it is `ends.at(2)` = 3, giving "de".
    return text.mid(ends.at(ends.size() - count - 1));
}

// Built from the same boundary list, so it agrees with kmPrefix and kmSuffix on where clusters
// end.
int kmLength(const QString& text) { return static_cast<int>(graphemeBoundaries(text).size()); }

} // namespace zelvora

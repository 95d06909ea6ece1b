/*
 * Turns a model's key-moments reply into sections of moments. parseResponse() strips thinking and
 * analysis tags with removeThinkingTags(), then parseSection() splits the text at section headers
 * and reads each title's time range. Each bullet line goes to parseMomentLine(), which uses the
 * moment pattern and falls back to splitting on spaces. Times are read as plain numbers in the C
 * locale. A reply with no usable section ends in a ParserError.
 */
#include "key_moments/KeyMomentParser.h"

#include "key_moments/KeyMomentsLog.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace zelvora {

namespace {

QRegularExpression compile(const QString& pattern)
{
    // Makes \w, \d and \s in the patterns match Unicode letters, digits and spaces, not only ASCII
    // ones.
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// Matches tabs and Unicode space separators only; line breaks are not spaces here, so trimming
// keeps them.
bool isSpaceOrTab(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Callers check that marker is present, so the cut starts at its first occurrence.
QString sectionsFrom(const QString& text, const QString& marker) { return text.mid(text.indexOf(marker)); }

// The C locale, so a user locale with a decimal comma never changes how times are read.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A time from a reply: a number of seconds (or minutes, or hours) that is finite and not negative.
std::optional<double> readTime(const QString& text)
{
    const std::optional<double> value = KeyMomentParser::readNumber(text);
    if (!value || *value < 0)
        return std::nullopt;
    // Adding +0.0 turns -0.0 (read from "-0") into 0.0 and leaves other values unchanged.
    return *value + 0.0; // never a negative zero
}

// A reply's text with every line end (CR, LF or CR LF) as one line feed.
QString withLineFeeds(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out = text;
    // CR LF is replaced first, so "a\r\nb\rc" becomes "a\nb\nc" rather than gaining a blank line
    // between a and b.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

} // namespace

KeyMomentParser::ParserError::ParserError(Kind kind)
    : m_kind(kind), m_what(errorDescription().toStdString())
{
}

QString KeyMomentParser::ParserError::errorDescription() const
{
    switch (m_kind) {
    case Kind::invalidResponse: return QStringLiteral("Invalid AI response format");
    case Kind::noSectionsFound: return QStringLiteral("No sections found in AI response");
    case Kind::invalidTimestampFormat: return QStringLiteral("Invalid timestamp format in AI response");
    }
    return {};
}

KeyMomentParser::Patterns KeyMomentParser::standardPatterns()
{
    // Headers are "#", optional spaces, "SECTION:" and the rest of the line. Ranges are
    // "[m:ss-m:ss]". Moments are "* [m:ss] [tag] - text", with an optional hours field. A quote is
    // the first run in double quotes.
    return Patterns{QStringLiteral(R"(#\s*SECTION:\s*([^\n]+))"), QStringLiteral(R"(\[(\d+:\d+)-(\d+:\d+)\])"),
                    QStringLiteral(R"(\* \[(\d+:\d+(?::\d+)?)\]\s*\[(\w+)\]\s*-\s*(.*))"),
                    QStringLiteral(R"re("([^"]+)")re")};
}

KeyMomentParser::KeyMomentParser(Patterns patterns)
    : m_patterns(std::move(patterns))
{
}

QString KeyMomentParser::trimSpacesAndTabs(const QString& text)
{
    // Unlike QString::trimmed, only spaces and tabs are removed, so CR and LF at the ends stay.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<double> KeyMomentParser::readNumber(const QString& text)
{
    // Optional sign, digits with an optional fraction, optional exponent: nothing else.
    static const QRegularExpression syntax(QStringLiteral(R"(^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$)"));
    // The pattern accepts "12", "12.", ".5", "+3" and "1e3". It rejects surrounding spaces, "1,5",
    // hex, "inf" and "nan".
    if (text.isEmpty() || !syntax.match(text).hasMatch())
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // The whole text must be consumed. "1e400" passes the pattern but reads as infinity and is
    // rejected here.
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double KeyMomentParser::parseTimestamp(const QString& text)
{
    QString rest = text;
    rest.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    const QStringList parts = rest.split(QLatin1Char(':'));
    double seconds = 0.0;
    // Two parts are minutes and seconds; three are hours, minutes and seconds. So "1:05" gives 65
    // and "1:02:03" gives 3723. Any negative or unreadable part makes the whole time 0.
    if (parts.size() == 2 || parts.size() == 3) {
        QList<double> values;
        for (const QString& part : parts) {
            const auto value = readTime(part);
            if (!value)
                return 0.0;
            values.append(*value);
        }
        seconds = parts.size() == 3 ? values[0] * 3600.0 + values[1] * 60.0 + values[2] : values[0] * 60.0 + values[1];
    } else {
        // Any other count, including a bare "90", is read as plain seconds. "1:2:3:4" fails that
        // read and gives 0.
        seconds = readTime(rest).value_or(0.0);
    }
    // Finite pieces can still add up past the range of a double.
    return std::isfinite(seconds) ? seconds : 0.0;
}

QString KeyMomentParser::removeThinkingTags(const QString& response)
{
    static const QString thinkingOpen = QStringLiteral("<thinking>");
    static const QString thinkingClose = QStringLiteral("</thinking>");
    static const QString analysisOpen = QStringLiteral("<transcript_analysis>");
    static const QString analysisClose = QStringLiteral("</transcript_analysis>");
    static const QString header = QStringLiteral("#SECTION:");
    static const QString spacedHeader = QStringLiteral("# SECTION:");

    kmInfo(QStringLiteral("🔍 Parsing AI response"));
    // The reply is always trimmed, even when it has no tags.
    QString working = response.trimmed();
    if (!working.contains(thinkingOpen) && !working.contains(analysisOpen))
        return working;

    kmInfo(QStringLiteral("🧹 Removing Claude's thinking and analysis tags from response"));
    const qsizetype open = working.indexOf(thinkingOpen);
    const qsizetype close = open < 0 ? -1 : working.indexOf(thinkingClose, open + thinkingOpen.size());
    // Only the first thinking block is examined, and the analysis tags are removed from inside it
    // before headers are searched.
    if (open >= 0 && close >= 0) {
        QString inner = working.mid(open + thinkingOpen.size(), close - open - thinkingOpen.size()).trimmed();
        inner.remove(analysisOpen).remove(analysisClose);
        if (inner.contains(spacedHeader) || inner.contains(header)) {
            working = inner;
            kmInfo(QStringLiteral("✅ Successfully extracted key moments from thinking block"));
        } else if (working.contains(header) || working.contains(spacedHeader)) {
            working = sectionsFrom(working, working.contains(header) ? header : spacedHeader);
            kmInfo(QStringLiteral("⚠️ Using sections found outside thinking block"));
        } else {
            kmWarning(QStringLiteral("⚠️ No section headers found after processing tags"));
        }
    } else if (working.contains(header)) {
        working = sectionsFrom(working, header);
        kmInfo(QStringLiteral("⚠️ Failed to parse thinking tags, using sections directly"));
    } else if (working.contains(spacedHeader)) {
        working = sectionsFrom(working, spacedHeader);
        kmInfo(QStringLiteral("⚠️ Failed to parse thinking tags, using sections with space directly"));
    }
    // Leftover tags are removed in every branch, including when no header was found.
    working.remove(thinkingOpen).remove(thinkingClose).remove(analysisOpen).remove(analysisClose);
    return working;
}

AIKeyMomentSections KeyMomentParser::parseResponse(const QString& response, bool extractQuotes) const
{
    const QString cleaned = removeThinkingTags(response);
    const AIKeyMomentSections sections = parseSection(cleaned, extractQuotes);
    kmInfo(QStringLiteral("📊 Found %1 sections in AI response").arg(sections.size()));
    // parseSection throws when no header matches, so an empty list here means every section lost
    // all its moments.
    if (sections.isEmpty())
        throw ParserError(ParserError::Kind::noSectionsFound);
    return sections;
}

AIKeyMomentSections KeyMomentParser::parseSection(const QString& reply, bool extractQuotes) const
{
    // Line ends are made LF first because the header pattern takes everything but "\n" as the
    // title, so a CR would end up in it.
    const QString text = withLineFeeds(reply);
    const QRegularExpression sectionRegex = compile(m_patterns.sectionPattern);
    // An invalid section pattern is the only case reported as invalidResponse.
    if (!sectionRegex.isValid()) {
        kmError(QStringLiteral("❌ Failed to create section regex pattern"));
        throw ParserError(ParserError::Kind::invalidResponse);
    }
    QList<QRegularExpressionMatch> matches;
    for (auto it = sectionRegex.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    if (matches.isEmpty()) {
        kmWarning(QStringLiteral("⚠️ No properly formatted sections found in AI response"));
        throw ParserError(ParserError::Kind::noSectionsFound);
    }

    const QRegularExpression rangeRegex = compile(m_patterns.timeRangePattern);
    AIKeyMomentSections sections;
    for (qsizetype index = 0; index < matches.size(); ++index) {
        const QRegularExpressionMatch& match = matches.at(index);
        const QString rawTitle = match.captured(1);
        const qsizetype bodyStart = match.capturedEnd(0);
        // A section's body runs from the end of its header line to the start of the next header,
        // or to the end of the text.
        const qsizetype bodyEnd = index + 1 < matches.size() ? matches.at(index + 1).capturedStart(0) : text.size();
        const QString body = trimSpacesAndTabs(text.mid(bodyStart, bodyEnd - bodyStart));
        kmInfo(QStringLiteral("📋 Processing section: ") + rawTitle);

        double start = 0.0;
        double end = 0.0;
        // An invalid range pattern leaves every section without a range, with start and end both
        // 0. For example, "Opening [0:00-1:30]" gives 0 and 90.
        const QRegularExpressionMatch range = rangeRegex.isValid() ? rangeRegex.match(rawTitle) : QRegularExpressionMatch();
        if (!range.hasMatch()) {
            kmWarning(QStringLiteral("⚠️ No time range found in section title: ") + rawTitle);
        } else {
            start = parseTimestamp(range.captured(1));
            end = parseTimestamp(range.captured(2));
            kmInfo(QStringLiteral("⏱️ Section time range: ") + kmNumber(start) + QStringLiteral("s to ") + kmNumber(end)
                   + QStringLiteral("s"));
        }

        QString title = rawTitle;
        // For example, "[Intro] [0:00-2:30]" loses its range and becomes "[Intro] ". Then the text
        // between the first "[" and the first "]" is kept when "]" comes later, giving "Intro".
        if (rangeRegex.isValid())
            title.remove(rangeRegex);
        const qsizetype open = title.indexOf(QLatin1Char('['));
        const qsizetype close = title.indexOf(QLatin1Char(']'));
        if (open >= 0 && close >= 0 && close >= open + 1)
            title = title.mid(open + 1, close - open - 1);
        title = trimSpacesAndTabs(title);

        QList<AIKeyMoment> moments;
        for (const QString& line : body.split(QLatin1Char('\n'))) {
            if (trimSpacesAndTabs(line).isEmpty())
                continue;
            if (auto moment = parseMomentLine(line, extractQuotes))
                moments.append(*moment);
        }
        // A section without a readable moment is skipped without an error; the other sections
        // still count.
        if (moments.isEmpty())
            continue;
        const qsizetype count = moments.size();
        sections.append(AIKeyMomentSection(title, std::move(moments), start, end));
        kmInfo(QStringLiteral("✅ Added section '%1' with %2 moments").arg(title).arg(count));
    }
    return sections;
}

std::optional<AIKeyMoment> KeyMomentParser::parseMomentLine(const QString& line, bool extractQuotes) const
{
    const QString trimmed = trimSpacesAndTabs(line);
    // Lines not starting with "*" are dropped without a warning.
    if (!trimmed.startsWith(QLatin1Char('*')))
        return std::nullopt;

    double time = 0.0;
    QString tag;
    QString description;
    const QRegularExpression momentRegex = compile(m_patterns.momentPattern);
    const QRegularExpressionMatch match = momentRegex.isValid() ? momentRegex.match(trimmed) : QRegularExpressionMatch();
    // For example, "* [1:05] [insight] - He says "hi"" gives 65 s, tag "insight" and the text
    // after the dash as description.
    if (match.hasMatch()) {
        time = parseTimestamp(match.captured(1));
        tag = match.captured(2);
        description = match.captured(3);
    } else {
        // This fallback handles lines the pattern rejects. For example, "* 75 [hook] - Big reveal"
        // splits into five tokens, giving 75 s, tag "hook" and "Big reveal".
        const QString content = trimSpacesAndTabs(trimmed.mid(1));
        const QStringList tokens = content.split(QLatin1Char(' '));
        if (tokens.size() < 4) {
            kmWarning(QStringLiteral("⚠️ Invalid moment format: ") + trimmed);
            return std::nullopt;
        }
        const QString timeToken = tokens.at(0);
        // A time with a colon that cannot be read becomes 0 and the moment is kept, but a bare
        // time that cannot be read drops the moment.
        if (timeToken.contains(QLatin1Char(':'))) {
            time = parseTimestamp(timeToken);
        } else {
            QString bare = timeToken;
            bare.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            const auto seconds = readTime(bare);
            if (!seconds) {
                kmWarning(QStringLiteral("⚠️ Invalid timestamp format: ") + timeToken);
                return std::nullopt;
            }
            time = *seconds;
        }
        tag = tokens.at(1);
        if (tag.startsWith(QLatin1Char('[')) && tag.endsWith(QLatin1Char(']')) && tag.size() >= 2)
            tag = tag.mid(1, tag.size() - 2);
        // The description is everything after the first " - " in the line; without one the moment
        // is dropped silently.
        const qsizetype dash = content.indexOf(QStringLiteral(" - "));
        if (dash < 0)
            return std::nullopt;
        description = trimSpacesAndTabs(content.mid(dash + 3));
    }

    std::optional<QString> quote;
    if (extractQuotes) {
        const QRegularExpression quoteRegex = compile(m_patterns.quotePattern);
        // Only the first quoted run becomes the quote; the description keeps its quote marks.
        const QRegularExpressionMatch quoted = quoteRegex.isValid() ? quoteRegex.match(description) : QRegularExpressionMatch();
        if (quoted.hasMatch())
            quote = quoted.captured(1);
    }
    kmInfo(QStringLiteral("✅ Parsed moment at ") + kmNumber(time) + QStringLiteral("s with tag [") + tag + QStringLiteral("]"));
    return AIKeyMoment(time, description, QStringList{tag}, quote);
}

} // namespace zelvora

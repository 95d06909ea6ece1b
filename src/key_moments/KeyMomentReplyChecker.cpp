/*
 * Checks and repairs a model's key-moments answer using only regular expressions and string edits
 * over its text. validateResponseFormat counts matches of progressively looser header and moment
 * patterns and logs what is missing. reformatResponse rebuilds text in the "#SECTION:" grammar
 * from Markdown headings and list items, stamping every moment at 00:00 and every section with a
 * fixed 00:00-30:00 range. When the text has neither, it falls back to placeholder().
 * extractTranscriptBreakdown cuts out a tagged block by plain index search. All helpers compile
 * their patterns per call and keep no state between calls.
 */
#include "key_moments/KeyMomentReplyChecker.h"

#include "key_moments/KeyMomentsLog.h"

#include <QRegularExpression>

namespace zelvora {

namespace {

// With Unicode properties on, \s and \d also match non-ASCII spaces and digits, not only ASCII
// ones.
QRegularExpression compile(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// Returns nullopt for a pattern that does not compile, so callers can tell a broken pattern from
// zero matches; validateResponseFormat treats the former as failure.
std::optional<qsizetype> countMatches(const QString& pattern, const QString& text)
{
    const QRegularExpression regex = compile(pattern);
    if (!regex.isValid())
        return std::nullopt;
    qsizetype count = 0;
    // globalMatch yields non-overlapping matches from left to right, so this counts each header or
    // moment once.
    for (auto it = regex.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// The range is fixed because reformatted text carries no real times; it still satisfies the header
// pattern's digits-colon-digits range.
QString sectionLine(const QString& text) { return QStringLiteral("#SECTION: [") + text + QStringLiteral("][00:00-30:00]"); }
QString momentLine(const QString& text)
{
    // The item text serves as both the quoted quote and the description, at time 00:00 with the
    // [important] tag, ending in a line feed.
    return QStringLiteral("* [00:00] [important] - \"") + text + QStringLiteral("\" ") + text + QStringLiteral("\n");
}

// Replaces every match, last to first, with what `make` builds from it.
QString replaceBackwards(const QString& text, const QRegularExpression& regex,
                         const std::function<QString(const QRegularExpressionMatch&)>& make)
{
    if (!regex.isValid())
        return text;
    QList<QRegularExpressionMatch> matches;
    for (auto it = regex.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    QString result = text;
    // Replacing from the last match backwards keeps the captured offsets of earlier matches valid,
    // since each replacement only shifts text after its own start.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it)
        result.replace(it->capturedStart(0), it->capturedLength(0), make(*it));
    return result;
}

} // namespace

QString KeyMomentReplyChecker::placeholder()
{
    return QStringLiteral("#SECTION: [Video Content][00:00-30:00]\n* [00:00] [important] - \"Important moment from the video\" "
                          "This appears to be an important moment from the video");
}

bool KeyMomentReplyChecker::validateResponseFormat(const QString& response)
{
    // A strict header needs a bracketed name immediately followed by a numeric range such as
    // [00:00-02:15]; the lazy .*? keeps the name from running across several brackets on one line.
    const auto headers = countMatches(QStringLiteral(R"(#\s*SECTION:\s*\[.*?\]\[\d+:\d+-\d+:\d+\])"), response);
    if (!headers)
        return false;
    if (*headers == 0) {
        kmWarning(QStringLiteral("⚠️ No properly formatted sections with time ranges found in AI response"));
        // The looser pattern accepts any bracket content after the name, so a header like
        // "#SECTION: [Intro][start]" passes with a warning instead of failing.
        const auto oldHeaders = countMatches(QStringLiteral(R"(#\s*SECTION:\s*\[.*?\]\[.*?\])"), response);
        if (!oldHeaders || *oldHeaders == 0)
            return false;
        kmWarning(QStringLiteral("⚠️ Found sections with old format (missing time ranges)"));
    }
    // A moment needs a literal "* [" at its start and " - " after the second bracket; a line
    // without the space after the asterisk does not count.
    const auto moments = countMatches(QStringLiteral(R"(\* \[.*?\] \[.*?\] - )"), response);
    if (!moments)
        return false;
    if (*moments == 0) {
        kmWarning(QStringLiteral("⚠️ No properly formatted moments found in AI response"));
        return false;
    }
    const auto quoted = countMatches(QStringLiteral(R"(\* \[.*?\] \[.*?\] - ".*?")"), response);
    // Missing quotes only warn. If the quote pattern failed to compile, nothing is logged.
    if (quoted && *quoted == 0)
        kmWarning(QStringLiteral("⚠️ No quotes found in key moments - this will cause parser issues"));
    return true;
}

QString KeyMomentReplyChecker::reformatResponse(const QString& response)
{
    kmInfo(QStringLiteral("🔄 Attempting to reformat AI response"));
    if (response.contains(QStringLiteral("# ")) || response.contains(QStringLiteral("## "))) {
        // Headings of any level become section lines. For "## Intro\n- Hello", this pass gives
        // "#SECTION: [Intro][00:00-30:00]\n\n- Hello".
        QString result = replaceBackwards(response, compile(QStringLiteral(R"((#+)\s+([^\n]+))")),
                                          [](const QRegularExpressionMatch& m) { return sectionLine(m.captured(2)) + QStringLiteral("\n"); });
        // The match starts at the line feed before the bullet, and \s* also takes blank lines. So
        // "\n\n- Hello" from the previous pass is replaced whole, and the moment line directly
        // follows the header's own line feed.
        result = replaceBackwards(result, compile(QStringLiteral(R"(\n\s*[-•*]\s+([^\n]+))")),
                                  [](const QRegularExpressionMatch& m) { return momentLine(m.captured(1)); });
        return result;
    }
    if (response.contains(QStringLiteral("Analysis")) || response.contains(QStringLiteral("Key Points"))) {
        const QRegularExpression numbered = compile(QStringLiteral(R"(^\d+\.\s+.+)"));
        // Strips a leading bullet or number with its spaces: "2. Point" becomes "Point", and "-
        // Point" also becomes "Point".
        const QRegularExpression marker = compile(QStringLiteral(R"(^[-•*\d\.]+\s+)"));
        QString result = QStringLiteral("#SECTION: [Video Analysis][00:00-30:00]\n");
        // Headings are taken only before the first list item or after a blank line has closed a
        // list. Non-item lines inside a list are dropped.
        bool inList = false;
        for (const QString& rawLine : response.split(QLatin1Char('\n'))) {
            const QString line = rawLine.trimmed();
            const bool isItem = line.startsWith(QLatin1Char('-')) || line.startsWith(QChar(0x2022)) || line.startsWith(QLatin1Char('*'))
                                || (numbered.isValid() && numbered.match(line).hasMatch());
            if (isItem) {
                QString item = line;
                const QRegularExpressionMatch m = marker.isValid() ? marker.match(line) : QRegularExpressionMatch();
                if (m.hasMatch())
                    item = line.mid(m.capturedEnd(0));
                result += momentLine(item);
                inList = true;
            } else if (!inList) {
                // A heading is a line starting with '#' or ending with ':'. Every '#' and ':' is
                // removed, so "Key Points:" becomes the section "Key Points"; a line that empties
                // out is ignored.
                if (line.startsWith(QLatin1Char('#')) || line.endsWith(QLatin1Char(':'))) {
                    QString heading = line;
                    heading.remove(QLatin1Char('#')).remove(QLatin1Char(':'));
                    heading = heading.trimmed();
                    if (!heading.isEmpty())
                        result += QStringLiteral("\n") + sectionLine(heading) + QStringLiteral("\n");
                }
            } else {
                // A non-empty non-item line keeps the list open and is dropped; an empty line ends
                // the list, so the next heading is read again.
                inList = !line.isEmpty();
            }
        }
        return result;
    }
    // Text matching neither branch gets a single invented moment rather than an empty answer.
    return placeholder();
}

std::optional<QString> KeyMomentReplyChecker::extractTranscriptBreakdown(const QString& response)
{
    static const QString open = QStringLiteral("<transcript_breakdown>");
    static const QString close = QStringLiteral("</transcript_breakdown>");
    kmInfo(QStringLiteral("🔍 Looking for transcript breakdown in AI response"));
    // Only the first opening tag and the first closing tag are used; later pairs are ignored.
    const qsizetype start = response.indexOf(open);
    const qsizetype end = response.indexOf(close);
    if (start < 0 || end < 0) {
        kmInfo(QStringLiteral("📝 No transcript breakdown found in AI response"));
        return std::nullopt;
    }
    // Rejects a closing tag that comes before the opening tag or right after it. For example, an
    // empty "<transcript_breakdown></transcript_breakdown>" puts end exactly at start plus the
    // tag's length. Content made only of whitespace passes this check and comes back as an empty
    // string.
    if (start + open.size() >= end) {
        kmWarning(QStringLiteral("⚠️ Found transcript breakdown tags but content was invalid"));
        return std::nullopt;
    }
    const QString breakdown = response.mid(start + open.size(), end - start - open.size()).trimmed();
    kmInfo(QStringLiteral("✅ Successfully extracted transcript breakdown (%1 characters)").arg(breakdown.size()));
    return breakdown;
}

} // namespace zelvora

/*
 * Pulls plain text and timed sentence segments out of the service's transcript JSON.
 * transcriptText prefers the whole-text field, then joined word texts, then joined utterance
 * texts. sentenceSegments prefers word timing and falls back to one segment per utterance.
 * millisecondsToSeconds is the single conversion point, so every time in a returned segment is in
 * seconds.
 */
#include "transcription/AssemblyAITranscript.h"

#include <QJsonArray>

#include <cmath>

namespace zelvora {

namespace {

// Joins the non-empty "text" fields of the array's items with single spaces. An item that is not
// an object, or has no text, adds nothing, so an array without any text gives an empty string,
// which callers treat as nothing found.
QString joinTexts(const QJsonArray& items)
{
    QStringList texts;
    for (const QJsonValue& item : items) {
        const QString text = item.toObject().value(QStringLiteral("text")).toString();
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace

std::optional<double> AssemblyAITranscript::millisecondsToSeconds(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double ms = value.toDouble();
    // NaN, infinite and negative times count as absent, so callers fall back to a neighbouring
    // time: 1500 gives 1.5, -1 gives none.
    if (!std::isfinite(ms) || ms < 0)
        return std::nullopt;
    return ms / 1000.0;
}

std::optional<QString> AssemblyAITranscript::transcriptText(const QJsonObject& transcript)
{
    const QJsonValue text = transcript.value(QStringLiteral("text"));
    // A "text" of only blanks counts as missing and falls through to the word list.
    if (text.isString() && !text.toString().trimmed().isEmpty())
        return text.toString();
    const QString fromWords = joinTexts(transcript.value(QStringLiteral("words")).toArray());
    if (!fromWords.isEmpty())
        return fromWords;
    const QString fromUtterances = joinTexts(transcript.value(QStringLiteral("utterances")).toArray());
    if (!fromUtterances.isEmpty())
        return fromUtterances;
    return std::nullopt;
}

QList<TranscriptSegment> AssemblyAITranscript::sentenceSegments(const QJsonObject& transcript)
{
    QList<TranscriptSegment> segments;
    const QJsonArray words = transcript.value(QStringLiteral("words")).toArray();
    if (!words.isEmpty()) {
        QStringList sentence;
        std::optional<double> start;
        double end = 0.0;
        auto flush = [&] {
            if (!sentence.isEmpty()) {
                const double from = start.value_or(end);
                // std::max keeps a segment from ending before it starts when word times run
                // backwards.
                segments.append(TranscriptSegment{sentence.join(QLatin1Char(' ')), from, std::max(from, end), {}});
            }
            sentence.clear();
            start.reset();
        };
        for (const QJsonValue& value : words) {
            const QJsonObject word = value.toObject();
            const QString text = word.value(QStringLiteral("text")).toString();
            if (text.isEmpty())
                continue;
            const std::optional<double> wordStart = millisecondsToSeconds(word.value(QStringLiteral("start")));
            const std::optional<double> wordEnd = millisecondsToSeconds(word.value(QStringLiteral("end")));
            // A sentence's start comes from its first word: that word's start, else its end, else
            // the end reached so far, which carries over from the previous sentence.
            if (!start)
                start = wordStart ? wordStart : (wordEnd ? wordEnd : std::optional<double>(end));
            if (wordEnd)
                end = *wordEnd;
            else if (wordStart)
                end = std::max(end, *wordStart);
            sentence << text;
            // Example: "Hi" 0–400, "there." 450–900 and "OK" 1000–1200 give "Hi there." from 0.0
            // to 0.9 s, then the final flush gives "OK" from 1.0 to 1.2 s.
            if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('!')))
                flush();
        }
        flush();
        return segments;
    }
    for (const QJsonValue& value : transcript.value(QStringLiteral("utterances")).toArray()) {
        const QJsonObject utterance = value.toObject();
        const QString text = utterance.value(QStringLiteral("text")).toString().trimmed();
        if (text.isEmpty())
            continue;
        const double from = millisecondsToSeconds(utterance.value(QStringLiteral("start"))).value_or(0.0);
        // A missing start puts the utterance at 0; a missing end makes it zero-length at its
        // start.
        const double to = millisecondsToSeconds(utterance.value(QStringLiteral("end"))).value_or(from);
        segments.append(TranscriptSegment{text, from, std::max(from, to), {}});
    }
    return segments;
}

} // namespace zelvora

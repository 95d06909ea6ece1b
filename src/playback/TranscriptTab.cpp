/*
 * Maps each of the three tab cases to a fixed raw string and an icon symbol name, and back from a
 * string. fromRawValue searches allCases in order and compares whole strings exactly, so case or
 * spacing differences give none.
 */
#include "playback/TranscriptTab.h"

#include <QHash>

namespace zelvora {

std::optional<TranscriptTab> TranscriptTab::fromRawValue(const QString& rawValue)
{
    for (const TranscriptTab tab : allCases()) {
        if (tab.rawValue() == rawValue)
            return tab;
    }
    return std::nullopt;
}

QList<TranscriptTab> TranscriptTab::allCases()
{
    return {transcription, keyMoments, askArdeno};
}

QString TranscriptTab::rawValue() const
{
    switch (m_case) {
    case transcription: return QStringLiteral("Transcription");
    case keyMoments: return QStringLiteral("Key Moments");
    case askArdeno: return QStringLiteral("AskArdeno");
    }
    // Reached only by a Case value outside the three listed, which gives an empty string.
    return {};
}

QString TranscriptTab::icon() const
{
    switch (m_case) {
    case transcription: return QStringLiteral("text.bubble");
    case keyMoments: return QStringLiteral("star.circle");
    case askArdeno: return QStringLiteral("brain.head.profile");
    }
    // Likewise, a value outside the three cases has no icon name.
    return {};
}

size_t qHash(TranscriptTab tab, size_t seed)
{
    // Hashing the raw value agrees with operator== because the three cases have three different
    // raw strings.
    return qHash(tab.rawValue(), seed);
}

} // namespace zelvora

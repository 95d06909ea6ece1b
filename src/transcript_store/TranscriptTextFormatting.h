#pragma once

#include "transcript_store/TranscriptSegment.h"

#include <QString>
#include <QStringList>

namespace zelvora {

// Readable transcript text: sentences grouped into paragraphs, each entry written as
// "[" + stamp + "] " + body + "\n\n". All times are seconds.

// Cuts text at ".", "?", "!", ":" or ";" followed by whitespace. Pieces shorter than
// 5 characters join the following sentence.
QStringList splitIntoSentences(const QString& text);

// Joins sentences into paragraphs of at most maxSentences; a paragraph may close early, after
// minSentences, at a sentence ending in ".", "!" or "?".
QStringList groupSentencesIntoParagraphs(const QStringList& sentences, int minSentences, int maxSentences);

// Stamps plain text with times estimated from a speaking rate of 150 words per minute.
// Text whose first line already holds a "[m:ss]" marker is returned unchanged.
QString formatTranscript(const QString& text, bool useParagraphs);

// Paragraphs of the segments' joined text, each stamped with the start of the segment that
// begins nearest to it. Falls back to one entry per segment when no sentence is found.
QString formatParagraphsWithTimestamps(const TranscriptSegments& segments, int minSentences, int maxSentences);

// One stamped entry per segment with text, in order of start time.
QString formatSegmentsWithTimestamps(const TranscriptSegments& segments);

} // namespace zelvora

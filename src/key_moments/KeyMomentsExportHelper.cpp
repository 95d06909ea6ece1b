/*
 * Turns a list of exportable key moments into one of four documents: plain text grouped by
 * section, an <fcpxml> document, an <xmeml> document, or an edit decision list. It then writes the
 * chosen document through a caller-supplied save panel. Every time first passes through
 * documentTime, and the three editor documents share one frame grid, 30000/1001 frames a second
 * rounded to the nearest frame. This lets markers land on the same frames in each format.
 * exportKeyMoments builds the text, asks the panel for a location, and writeExportFile saves it
 * atomically and reports through the completion. Text placed in XML goes through xmlSafe, and text
 * placed in the EDL goes through singleLine.
 */
#include "key_moments/KeyMomentsExportHelper.h"

#include "key_moments/KeyMomentParser.h"
#include "platform/DateText.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace zelvora {

namespace {

using Moment = KeyMomentsExportHelper::ExportableKeyMoment;

// Times a document can hold: a time that is not finite or is negative counts as 0, and times are
// kept far inside the range of whole frame numbers.
double documentTime(double seconds)
{
    // NaN, infinities and negative times all become 0, so every later frame and timecode
    // computation starts from a finite, non-negative value.
    if (!std::isfinite(seconds) || seconds < 0)
        return 0.0;
    // The cap bounds the arithmetic downstream. 1e12 seconds is about 3e13 frames, and
    // rationalSeconds multiplies a frame count by 1001, giving about 3e16, still well under the
    // qint64 maximum of about 9.2e18.
    return std::min(seconds, 1e12);
}

QList<Moment> sortedByStart(const QList<Moment>& moments)
{
    QList<Moment> sorted = moments;
    // The stable sort keeps moments with equal starts in their input order, so repeated exports
    // list them the same way.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Moment& a, const Moment& b) { return documentTime(a.startTime) < documentTime(b.startTime); });
    return sorted;
}

bool hasDuration(const Moment& m) { return documentTime(m.endTime) > documentTime(m.startTime); }

// Every document counts the same frames: the editors' NTSC rate of 30000/1001 frames a second
// (the XML documents declare it), each time rounded to its nearest frame. Timecodes count those
// frames non-drop, 30 to a timecode second.
constexpr qint64 frameRateNumerator = 30000;
constexpr qint64 frameRateDenominator = 1001;

qint64 frameOf(double seconds)
{
    // A time is rounded to its nearest frame. For example, 10 s gives 10 × 30000 / 1001 ≈ 299.7,
    // which becomes frame 300.
    return std::llround(documentTime(seconds) * static_cast<double>(frameRateNumerator) / static_cast<double>(frameRateDenominator));
}

// The frames of a moment: where it starts and, for a moment that lasts at least a frame, where it ends.
struct MomentFrames {
    qint64 in = 0;
    std::optional<qint64> out;
};

MomentFrames framesOf(const Moment& m)
{
    MomentFrames frames;
    frames.in = frameOf(m.startTime);
    if (hasDuration(m)) {
        const qint64 out = frameOf(m.endTime);
        // An end is kept only if it lands on a later frame. Start 1.00 s and end 1.01 s both round
        // to frame 30, so that moment gets no out frame and is treated as a point.
        if (out > frames.in)
            frames.out = out;
    }
    return frames;
}

// The length of a sequence, in frames: at least an hour, and past every marker's start and end.
qint64 sequenceFrames(const QList<Moment>& moments)
{
    // This is one hour rounded up to whole frames: ceil(108,000,000 / 1001) = 107,893.
    constexpr qint64 hour = (3600 * frameRateNumerator + frameRateDenominator - 1) / frameRateDenominator;
    qint64 length = hour;
    for (const Moment& m : moments) {
        const MomentFrames frames = framesOf(m);
        // in + 1 makes the sequence reach past a point marker's own frame, so a marker on the last
        // frame still lies inside the sequence.
        length = std::max(length, std::max(frames.in + 1, frames.out.value_or(0)));
    }
    return length;
}

// A frame count as FCPXML time: a rational number of seconds in lowest terms, or whole seconds.
QString rationalSeconds(qint64 frames)
{
    // Examples: 1 frame gives 1001 and gcd 1, so "1001/30000s"; 300 frames gives 300300 and gcd
    // 300, so "1001/100s"; 30000 frames gives "1001s"; frame 0 has gcd 30000 and gives "0s".
    const qint64 numerator = frames * frameRateDenominator;
    const qint64 divisor = std::gcd(numerator, frameRateNumerator);
    const qint64 top = numerator / divisor;
    const qint64 bottom = frameRateNumerator / divisor;
    if (bottom == 1)
        return QString::number(top) + QLatin1Char('s');
    return QString::number(top) + QLatin1Char('/') + QString::number(bottom) + QLatin1Char('s');
}

QString timecode(qint64 frame)
{
    // Non-drop counting means the timecode runs behind the clock. Frame 107,893, one real hour,
    // gives "00:59:56:13".
    const qint64 seconds = frame / 30;
    return QString::asprintf("%02lld:%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60, frame % 30);
}

// Text inside an element: a carriage return goes out as a character reference, since every XML
// reader turns a raw one into a line feed.
void writeText(QXmlStreamWriter& xml, const QString& text)
{
    // For example, "a\rb" is written as "a&#13;b". A lone carriage return therefore survives a
    // round trip instead of being normalised to a line feed.
    const QStringList pieces = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        xml.writeCharacters(pieces.at(i));
    }
}

void writeTextElement(QXmlStreamWriter& xml, const QString& name, const QString& text)
{
    xml.writeStartElement(name);
    writeText(xml, text);
    xml.writeEndElement();
}

// Returns the writer's output decoded as UTF-8; the buffer's device closes when the buffer goes
// out of scope.
QString finish(QBuffer& buffer) { return QString::fromUtf8(buffer.data()); }

} // namespace

// The constructor stores the moment's fields and splits its comma-separated tag string into a list
// through splitTags.
KeyMomentsExportHelper::ExportableKeyMoment::ExportableKeyMoment(qint64 id, QString section, double startTime, double endTime,
                                                                 QString summary, const std::optional<QString>& tags)
    : id(id), section(std::move(section)), startTime(startTime), endTime(endTime), summary(std::move(summary)), tags(splitTags(tags))
{
}

QStringList KeyMomentsExportHelper::ExportableKeyMoment::splitTags(const std::optional<QString>& tags)
{
    QStringList list;
    if (!tags)
        return list;
    // Empty pieces are skipped before trimming. So "a,,b" gives "a" and "b", while "a, ,b" keeps a
    // third, empty tag between them.
    for (const QString& tag : tags->split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << KeyMomentParser::trimSpacesAndTabs(tag);
    return list;
}

// Removes what XML 1.0 cannot carry: C0 control characters other than tab, line feed and carriage
// return; lone surrogates; and U+FFFE and U+FFFF. A valid surrogate pair is copied as a unit so
// that characters outside the BMP are kept.
QString KeyMomentsExportHelper::xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        out += c;
    }
    return out;
}

QString KeyMomentsExportHelper::singleLine(const QString& text)
{
    QString out = text;
    // CR LF is replaced first, so it becomes one space rather than two.
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar c : {QChar(u'\n'), QChar(u'\r'), QChar(u'\v'), QChar(u'\f'), QChar(0x85), QChar(0x2028), QChar(0x2029)})
        out.replace(c, QLatin1Char(' '));
    return out;
}

QString KeyMomentsExportHelper::formatExportTime(double seconds)
{
    const double t = documentTime(seconds);
    const qint64 whole = static_cast<qint64>(std::trunc(t));
    // Seconds and milliseconds are truncated, not rounded: 61.9996 s gives "01:01.999". Times of
    // an hour or more gain an hours field, so 3725.5 s gives "01:02:05.500".
    const qint64 millis = static_cast<qint64>(std::trunc(std::fmod(t, 1.0) * 1000.0));
    if (whole < 3600)
        return QString::asprintf("%02lld:%02lld.%03lld", (whole / 60) % 60, whole % 60, millis);
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", whole / 3600, (whole / 60) % 60, whole % 60, millis);
}

QString KeyMomentsExportHelper::generateTextExport(const QList<ExportableKeyMoment>& moments, const QString& projectName)
{
    QString text = QStringLiteral("# Key Moments for ") + projectName + QStringLiteral("\n\n");
    text += QStringLiteral("Generated on: ") + DateText::mediumDateShortTime(QDateTime::currentDateTime()) + QStringLiteral("\n\n");

    // The section order starts as the order in which each section is first seen, then is stably
    // sorted by each section's earliest start. Sections tied on their earliest start stay in
    // first-seen order.
    QStringList order;
    QHash<QString, QList<Moment>> groups;
    for (const Moment& moment : moments) {
        if (!groups.contains(moment.section))
            order << moment.section;
        groups[moment.section].append(moment);
    }
    auto earliest = [&groups](const QString& section) {
        double best = std::numeric_limits<double>::infinity();
        for (const Moment& m : groups.value(section))
            best = std::min(best, documentTime(m.startTime));
        return best;
    };
    std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) { return earliest(a) < earliest(b); });
    for (const QString& section : order) {
        text += QStringLiteral("## ") + section + QStringLiteral("\n");
        for (const Moment& moment : sortedByStart(groups.value(section))) {
            text += formatExportTime(moment.startTime) + QStringLiteral(" - ") + moment.summary + QStringLiteral("\n");
            if (!moment.tags.isEmpty())
                text += QStringLiteral("Tags: ") + moment.tags.join(QStringLiteral(", ")) + QStringLiteral("\n");
            text += QStringLiteral("\n");
        }
        text += QStringLiteral("\n");
    }
    return text;
}

QString KeyMomentsExportHelper::generateFCPXML(const QList<ExportableKeyMoment>& moments, const QString& projectName)
{
    const QList<Moment> sorted = sortedByStart(moments);
    // The sequence, and the gap that carries the markers, last at least an hour and reach past
    // the latest moment.
    const QString lengthText = rationalSeconds(sequenceFrames(sorted));

    // The XML is built in memory and only written to disk later, through the save panel.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE fcpxml>"));
    xml.writeStartElement(QStringLiteral("fcpxml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.8"));
    xml.writeStartElement(QStringLiteral("resources"));
    xml.writeEmptyElement(QStringLiteral("format"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("r1"));
    // One frame is 1001/30000 s, the same grid that frameOf and rationalSeconds use.
    xml.writeAttribute(QStringLiteral("frameDuration"), rationalSeconds(1));
    xml.writeAttribute(QStringLiteral("width"), QStringLiteral("1920"));
    xml.writeAttribute(QStringLiteral("height"), QStringLiteral("1080"));
    xml.writeAttribute(QStringLiteral("colorSpace"), QStringLiteral("1-1-1 (Rec. 709)"));
    xml.writeEndElement(); // resources
    xml.writeStartElement(QStringLiteral("project"));
    // Only the project name goes through xmlSafe; the "_key_moments" suffix is plain ASCII.
    xml.writeAttribute(QStringLiteral("name"), xmlSafe(projectName) + QStringLiteral("_key_moments"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("project1"));
    xml.writeStartElement(QStringLiteral("sequence"));
    xml.writeAttribute(QStringLiteral("format"), QStringLiteral("r1"));
    xml.writeAttribute(QStringLiteral("duration"), lengthText);
    xml.writeStartElement(QStringLiteral("spine"));
    xml.writeStartElement(QStringLiteral("gap"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Key Moments"));
    xml.writeAttribute(QStringLiteral("offset"), QStringLiteral("0s"));
    xml.writeAttribute(QStringLiteral("start"), QStringLiteral("0s"));
    xml.writeAttribute(QStringLiteral("duration"), lengthText);
    // Markers sit inside the gap, so their start times are measured from the gap's start at 0s,
    // which is also the sequence's start.
    for (const Moment& m : sorted) {
        const MomentFrames frames = framesOf(m);
        xml.writeEmptyElement(QStringLiteral("marker"));
        xml.writeAttribute(QStringLiteral("start"), rationalSeconds(frames.in));
        // A point moment gets no duration attribute at all, rather than a zero duration.
        if (frames.out)
            xml.writeAttribute(QStringLiteral("duration"), rationalSeconds(*frames.out - frames.in));
        xml.writeAttribute(QStringLiteral("value"), xmlSafe(m.section + QStringLiteral(": ") + m.summary));
        xml.writeAttribute(QStringLiteral("completed"), QStringLiteral("0"));
        if (!m.tags.isEmpty())
            xml.writeAttribute(QStringLiteral("note"), xmlSafe(m.tags.join(QStringLiteral(", "))));
    }
    // writeEndDocument closes every element still open: gap, spine, sequence, project and fcpxml.
    xml.writeEndDocument();
    return finish(buffer);
}

QString KeyMomentsExportHelper::generatePremiereXML(const QList<ExportableKeyMoment>& moments, const QString& projectName)
{
    const QList<Moment> sorted = sortedByStart(moments);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    // A timebase of 30 with the NTSC flag declares the same 30000/1001 rate that frameOf rounds
    // to.
    auto rate = [&xml] {
        xml.writeStartElement(QStringLiteral("rate"));
        xml.writeTextElement(QStringLiteral("timebase"), QStringLiteral("30"));
        xml.writeTextElement(QStringLiteral("ntsc"), QStringLiteral("TRUE"));
        xml.writeEndElement();
    };
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE xmeml>"));
    xml.writeStartElement(QStringLiteral("xmeml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("4"));
    xml.writeStartElement(QStringLiteral("sequence"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("sequence-1"));
    writeTextElement(xml, QStringLiteral("name"), xmlSafe(projectName) + QStringLiteral("_key_moments"));
    // Here the duration is a frame count, unlike the rational seconds used in the fcpxml document.
    xml.writeTextElement(QStringLiteral("duration"), QString::number(sequenceFrames(sorted)));
    rate();
    xml.writeStartElement(QStringLiteral("timecode"));
    rate();
    xml.writeTextElement(QStringLiteral("string"), QStringLiteral("00:00:00:00"));
    xml.writeTextElement(QStringLiteral("frame"), QStringLiteral("0"));
    xml.writeTextElement(QStringLiteral("displayformat"), QStringLiteral("NDF"));
    xml.writeEndElement(); // timecode
    xml.writeStartElement(QStringLiteral("media"));
    xml.writeStartElement(QStringLiteral("video"));
    xml.writeEmptyElement(QStringLiteral("track"));
    xml.writeEndElement(); // video
    xml.writeEndElement(); // media
    // The sequence's own markers, where editors look for them.
    for (const Moment& m : sorted) {
        const MomentFrames frames = framesOf(m);
        xml.writeStartElement(QStringLiteral("marker"));
        writeTextElement(xml, QStringLiteral("name"), xmlSafe(m.section + QStringLiteral(": ") + m.summary));
        // The comment element is written even when the moment has no tags, and is then empty.
        writeTextElement(xml, QStringLiteral("comment"), xmlSafe(m.tags.join(QStringLiteral(", "))));
        xml.writeTextElement(QStringLiteral("in"), QString::number(frames.in));
        // A point moment gets out equal to in, so every marker has both fields.
        xml.writeTextElement(QStringLiteral("out"), QString::number(frames.out.value_or(frames.in)));
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return finish(buffer);
}

QString KeyMomentsExportHelper::generateDaVinciEDL(const QList<ExportableKeyMoment>& moments, const QString& projectName)
{
    // A line break in the project name would split the TITLE line, so it is flattened first.
    QString text = QStringLiteral("TITLE: ") + singleLine(projectName) + QStringLiteral(" Key Moments\n");
    text += QStringLiteral("FCM: NON-DROP FRAME\n\n");
    int event = 0;
    for (const Moment& m : sortedByStart(moments)) {
        ++event;
        // The same frames as the XML documents; every event lasts at least one second.
        const MomentFrames frames = framesOf(m);
        const QString in = timecode(frames.in);
        // The out point is at least 30 frames, one timecode second, after the in point. A point
        // moment at frame 300 therefore runs to frame 330.
        const QString outCode = timecode(std::max(frames.out.value_or(frames.in), frames.in + 30));
        // The event number is followed by the reel, a video track and a cut; the source in/out and
        // record in/out are the same timecodes.
        text += QString::asprintf("%03d  AX       V     C        ", event) + in + QLatin1Char(' ') + outCode + QLatin1Char(' ') + in
                + QLatin1Char(' ') + outCode + QLatin1Char('\n');
        text += QStringLiteral("* FROM CLIP NAME: ") + singleLine(m.section) + QLatin1Char('\n');
        text += QStringLiteral("* COMMENT: ") + singleLine(m.summary) + QLatin1Char('\n');
        if (!m.tags.isEmpty())
            text += QStringLiteral("* TAGS: ") + singleLine(m.tags.join(QStringLiteral(", "))) + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    return text;
}

QPair<QString, QString> KeyMomentsExportHelper::document(const QList<ExportableKeyMoment>& moments, const QString& projectName,
                                                          ExportFormat format, std::optional<VideoEditor> editor)
{
    // With no editor given, the plain text document is chosen even when the format asks for an
    // editor document.
    if (format == ExportFormat::text || !editor)
        return {generateTextExport(moments, projectName), QStringLiteral("txt")};
    switch (*editor) {
    case VideoEditor::finalCutPro: return {generateFCPXML(moments, projectName), QStringLiteral("fcpxml")};
    case VideoEditor::premierePro: return {generatePremiereXML(moments, projectName), QStringLiteral("xml")};
    case VideoEditor::daVinciResolve: return {generateDaVinciEDL(moments, projectName), QStringLiteral("edl")};
    }
    // Reached only for a VideoEditor value outside its enumerators.
    return {generateTextExport(moments, projectName), QStringLiteral("txt")};
}

void KeyMomentsExportHelper::exportKeyMoments(const QList<ExportableKeyMoment>& moments, const QString& projectName,
                                              ExportFormat format, std::optional<VideoEditor> editor,
                                              const SavePanelPresenter& savePanel, ExportCompletion completion)
{
    // The document is built before the save panel opens, so the moments list is not needed once
    // the user picks a location.
    const auto [text, extension] = document(moments, projectName, format, editor);
    SavePanelRequest request;
    request.title = QStringLiteral("Save Key Moments");
    request.suggestedFileName = projectName + QStringLiteral("_key_moments.") + extension;
    request.extension = extension;
    request.contentType = extension == QLatin1String("txt")   ? QStringLiteral("text/plain")
                          : extension == QLatin1String("edl") ? QStringLiteral("application/octet-stream")
                                                              : QStringLiteral("application/xml");
    // Without a presenter no panel can open; the completion reports failure at once, and no file
    // is written.
    if (!savePanel) {
        if (completion)
            completion(false, std::nullopt);
        return;
    }
    // The text is copied into the callback, since the panel may call it after this function has
    // returned.
    const QString document = text;
    savePanel(request, [document, completion](std::optional<QUrl> location) { writeExportFile(location, document, completion); });
}

void KeyMomentsExportHelper::writeExportFile(const std::optional<QUrl>& location, const QString& text, const ExportCompletion& completion)
{
    auto done = [&completion](bool ok, std::optional<QUrl> url) {
        if (completion)
            completion(ok, std::move(url));
    };
    // Only a local file path can be opened with QSaveFile, so cancelled, remote or empty locations
    // count as failure.
    if (!location || !location->isLocalFile() || location->toLocalFile().isEmpty()) {
        done(false, std::nullopt);
        return;
    }
    QSaveFile file(location->toLocalFile());
    const QByteArray bytes = text.toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open,
    // a short write or a failed commit therefore leaves any existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        logLine(QStringLiteral("ERROR: Failed to export key moments: ") + file.errorString());
        done(false, std::nullopt);
        return;
    }
    // On success, the completion receives the same URL the panel returned.
    done(true, location);
}

} // namespace zelvora

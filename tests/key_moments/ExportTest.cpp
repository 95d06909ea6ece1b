/*
 * Tests the key-moment exports: time and tag formatting, the plain-text document, and the three
 * editor documents, FCPXML, XMEML and EDL. Each editor document is checked as an exact string for
 * a small fixture and also parsed back with QXmlStreamReader or split into fields. The two reader
 * functions keep a stack of element names, so each marker's position in the tree can be asserted
 * while its fields are collected. Rational, readRational, onFrame and timecodeFrames turn written
 * times back into frames, so a two-hour project can be compared frame by frame across all three
 * documents. The last tests cover hostile text, carriage returns, invalid times and the save-panel
 * export flow.
 */
#include "key_moments/KeyMomentsExportHelper.h"
#include "key_moments/QStringPrinter.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <limits>

using namespace zelvora;
using Helper = KeyMomentsExportHelper;
using Moment = KeyMomentsExportHelper::ExportableKeyMoment;

namespace {

// The moments are deliberately out of start order (3725.9 s comes first), and the exact documents
// below list them as 5, 12.5 and 3725.9 s. The third description holds all four characters XML
// must escape in an attribute. The first moment has no tags and ends where it starts, so it
// exercises the markers written without a note or a duration.
QList<Moment> fixture()
{
    return {
        Moment(2, QStringLiteral("Talk"), 3725.9, 3725.9, QStringLiteral("Late point"), std::nullopt),
        Moment(1, QStringLiteral("Intro"), 5, 13, QStringLiteral("Welcome"), QStringLiteral("story,funny")),
        Moment(3, QStringLiteral("Intro"), 12.5, 20, QStringLiteral("Half <b> & \"q\""), QStringLiteral("a")),
    };
}

// An absent attribute and an empty one both read back as an empty string, so hasDuration and
// hasNote record whether the attribute was actually present.
struct Marker {
    QString start, duration, value, note;
    bool hasDuration = false, hasNote = false;
};

// Reads every marker of an FCPXML document, checking that each stands on the spine's gap.
QList<Marker> fcpxmlMarkers(const QString& document, QString* sequenceDuration, QString* projectName)
{
    QList<Marker> markers;
    QXmlStreamReader xml(document);
    // This is a stack of open element names: pushed on every start tag and popped on every end
    // tag, so join('/') gives the current element's full path.
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
            const auto a = xml.attributes();
            // The gap check below compares against this value, so it relies on the sequence start
            // tag being read before the gap, as in document order.
            if (xml.name() == QLatin1String("sequence"))
                *sequenceDuration = a.value(QStringLiteral("duration")).toString();
            if (xml.name() == QLatin1String("project"))
                *projectName = a.value(QStringLiteral("name")).toString();
            if (xml.name() == QLatin1String("marker")) {
                EXPECT_EQ(path.join('/'), QStringLiteral("fcpxml/project/sequence/spine/gap/marker"));
                Marker m;
                m.start = a.value(QStringLiteral("start")).toString();
                m.hasDuration = a.hasAttribute(QStringLiteral("duration"));
                m.duration = a.value(QStringLiteral("duration")).toString();
                m.value = a.value(QStringLiteral("value")).toString();
                m.hasNote = a.hasAttribute(QStringLiteral("note"));
                m.note = a.value(QStringLiteral("note")).toString();
                EXPECT_EQ(a.value(QStringLiteral("completed")).toString(), QStringLiteral("0"));
                markers << m;
            }
            if (xml.name() == QLatin1String("gap")) {
                EXPECT_EQ(path.join('/'), QStringLiteral("fcpxml/project/sequence/spine/gap"));
                EXPECT_EQ(a.value(QStringLiteral("start")).toString(), QStringLiteral("0s"));
                EXPECT_EQ(a.value(QStringLiteral("offset")).toString(), QStringLiteral("0s"));
                EXPECT_EQ(a.value(QStringLiteral("duration")).toString(), *sequenceDuration);
            }
        } else if (xml.isEndElement()) {
            path.removeLast();
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            // The FCPXML writer puts all content in attributes, so any non-whitespace character
            // data anywhere fails the test.
            ADD_FAILURE() << "text inside " << path.join('/').toStdString();
        }
    }
    // A parse error makes atEnd() true and ends the loop early, so this check is what catches a
    // malformed document.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return markers;
}

struct XmemlMarker {
    QString name, comment;
    // A value of -1 means no in or out child was read, which keeps a missing field distinct from
    // frame 0.
    qint64 in = -1, out = -1;
};

// Reads a sequence's markers the way an interchange reader does: the `<marker>` children of
// `<sequence>`. A marker anywhere else is a failure.
QList<XmemlMarker> xmemlMarkers(const QString& document, QString* sequenceName, qint64* sequenceFrames = nullptr)
{
    QList<XmemlMarker> markers;
    QXmlStreamReader xml(document);
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
            const QString p = path.join('/');
            if (xml.name() == QLatin1String("marker")) {
                EXPECT_EQ(p, QStringLiteral("xmeml/sequence/marker"));
                markers << XmemlMarker();
            }
            // readElementText consumes the element up to and including its end tag, so the loop
            // never sees that EndElement. The path is therefore popped here by hand, or it would
            // stay one level too deep.
            if (p == QLatin1String("xmeml/sequence/name")) {
                *sequenceName = xml.readElementText();
                path.removeLast();
            } else if (p == QLatin1String("xmeml/sequence/duration")) {
                const QString text = xml.readElementText();
                path.removeLast();
                if (sequenceFrames)
                    *sequenceFrames = text.toLongLong();
            } else if (p.startsWith(QLatin1String("xmeml/sequence/marker/"))) {
                // The element name must be taken before readElementText moves the reader past the
                // element.
                const QString field = xml.name().toString();
                const QString text = xml.readElementText();
                path.removeLast();
                // markers.last() has an entry here, because a path under xmeml/sequence/marker/
                // means that marker's start tag was already read and appended. Any child other
                // than these four is ignored.
                if (field == QLatin1String("name"))
                    markers.last().name = text;
                else if (field == QLatin1String("comment"))
                    markers.last().comment = text;
                else if (field == QLatin1String("in"))
                    markers.last().in = text.toLongLong();
                else if (field == QLatin1String("out"))
                    markers.last().out = text.toLongLong();
            }
        } else if (xml.isEndElement()) {
            path.removeLast();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return markers;
}

} // namespace

TEST(ExportTest, TagSplitting)
{
    EXPECT_TRUE(Moment::splitTags(std::nullopt).isEmpty());
    EXPECT_TRUE(Moment::splitTags(QString()).isEmpty());
    // Empty parts are dropped before trimming: ",," yields nothing, while the lone space in " ,x"
    // survives as an empty tag after the trim.
    EXPECT_EQ(Moment::splitTags(QStringLiteral(" a , b ,, c ")), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(Moment::splitTags(QStringLiteral(" ,x")), (QStringList{"", "x"}));
}

TEST(ExportTest, ExportTimes)
{
    const struct {
        double t;
        const char* text;
    } cases[] = {{75.5, "01:15.500"}, {3725.25, "01:02:05.250"}, {3600, "01:00:00.000"}, {12.29, "00:12.289"},
                 {59.9999, "00:59.999"}, {3599.9995, "59:59.999"}, {360000.5, "100:00:00.500"}};
    for (const auto& c : cases)
        EXPECT_EQ(Helper::formatExportTime(c.t), QString::fromUtf8(c.text)) << c.t;
}

TEST(ExportTest, TextDocument)
{
    // The start times are out of order and two titles differ only in case, to show grouping and
    // sorting in the expected lines below.
    const QList<Moment> moments{Moment(9, QStringLiteral("Later"), 100, 0, QStringLiteral("After"), std::nullopt),
                                Moment(1, QStringLiteral("Intro"), 70.25, 0, QStringLiteral("First result"), std::nullopt),
                                Moment(2, QStringLiteral("Intro"), 5, 0, QStringLiteral("Welcome"), QStringLiteral("story,funny")),
                                Moment(3, QStringLiteral("intro"), 6, 0, QStringLiteral("Lower"), std::nullopt)};
    const QStringList lines = Helper::generateTextExport(moments, QStringLiteral("Demo")).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("# Key Moments for Demo"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Generated on: ")));
    // "Intro" and "intro" form separate sections, so grouping is case-sensitive. Within Intro the
    // 5 s moment precedes the 70.25 s one even though it came later in the input. Each moment ends
    // with a blank line and each section adds one more. Tags are joined with ", ".
    EXPECT_EQ(lines.mid(3), (QStringList{"", "## Intro", "00:05.000 - Welcome", "Tags: story, funny", "", "01:10.250 - First result", "", "",
                                          "## intro", "00:06.000 - Lower", "", "", "## Later", "01:40.000 - After", "", "", ""}));
    // With no moments only the header is left: title, blank line, date line and blank line, which
    // makes four line breaks.
    EXPECT_EQ(Helper::generateTextExport({}, QStringLiteral("Demo")).count('\n'), 4);
}

// The generation date is in the user's locale, medium date style with the short time style.
TEST(ExportTest, TextDocumentDateInTheLocalesMediumStyle)
{
    // QLocale::setDefault changes the default for the whole process, so the previous default is
    // saved here and restored at the end. Only EXPECTs run inside the loop, so the restore is
    // always reached.
    const QLocale before;
    struct Case {
        const char* locale;
        const char* pattern;
    };
    for (const Case c : {Case{"de_DE", R"(^Generated on: \d{2}\.\d{2}\.\d{4}, \d{2}:\d{2}$)"},
                         Case{"en_US", R"(^Generated on: [A-Z][a-z]{2} \d{1,2}, \d{4}, \d{1,2}:\d{2}[ \x{00A0}\x{202F}][AP]M$)"}}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const QString line = Helper::generateTextExport({}, QStringLiteral("Demo")).split('\n').value(2);
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(line).hasMatch()) << c.locale << ": " << line.toStdString();
    }
    QLocale::setDefault(before);
}

TEST(ExportTest, FcpxmlExactForASmallFixture)
{
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE fcpxml>\n"
        "<fcpxml version=\"1.8\">\n"
        "    <resources>\n"
        "        <format id=\"r1\" frameDuration=\"1001/30000s\" width=\"1920\" height=\"1080\" colorSpace=\"1-1-1 (Rec. 709)\"/>\n"
        "    </resources>\n"
        "    <project name=\"Demo_key_moments\" id=\"project1\">\n"
        "        <sequence format=\"r1\" duration=\"18629611/5000s\">\n"
        "            <spine>\n"
        "                <gap name=\"Key Moments\" offset=\"0s\" start=\"0s\" duration=\"18629611/5000s\">\n"
        "                    <marker start=\"1001/200s\" duration=\"1001/125s\" value=\"Intro: Welcome\" completed=\"0\" note=\"story, funny\"/>\n"
        "                    <marker start=\"1001/80s\" duration=\"14014/1875s\" value=\"Intro: Half &lt;b&gt; &amp; &quot;q&quot;\" completed=\"0\" note=\"a\"/>\n"
        "                    <marker start=\"22355333/6000s\" value=\"Talk: Late point\" completed=\"0\"/>\n"
        "                </gap>\n"
        "            </spine>\n"
        "        </sequence>\n"
        "    </project>\n"
        "</fcpxml>\n");
    EXPECT_EQ(Helper::generateFCPXML(fixture(), QStringLiteral("Demo")), expected);
}

TEST(ExportTest, FcpxmlReadsBackForEveryMoment)
{
    QString duration, name;
    const auto markers = fcpxmlMarkers(Helper::generateFCPXML(fixture(), QStringLiteral("Demo")), &duration, &name);
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(name, QStringLiteral("Demo_key_moments"));
    // 5 s is frame 150 of 1001/30000 s (5.005 s), 8 s later frame 390.
    EXPECT_EQ(markers[0].start, QStringLiteral("1001/200s"));
    EXPECT_EQ(markers[0].duration, QStringLiteral("1001/125s"));
    EXPECT_EQ(markers[0].note, QStringLiteral("story, funny"));
    EXPECT_EQ(markers[1].value, QStringLiteral("Intro: Half <b> & \"q\""));
    EXPECT_FALSE(markers[2].hasDuration);
    EXPECT_FALSE(markers[2].hasNote);
    // Within an hour the sequence keeps an hour, rounded up to a whole frame.
    fcpxmlMarkers(Helper::generateFCPXML({fixture()[1]}, QStringLiteral("Demo")), &duration, &name);
    EXPECT_EQ(duration, QStringLiteral("108000893/30000s"));
    // A tiny time lies on frame 0, and whole seconds are written as such (frame 30000 is 1001 s).
    const auto tiny = fcpxmlMarkers(
        Helper::generateFCPXML({Moment(1, QStringLiteral("S"), 0.00001, 0, QStringLiteral("x"), std::nullopt),
                                Moment(2, QStringLiteral("S"), 1001, 0, QStringLiteral("y"), std::nullopt)},
                               QStringLiteral("D")),
        &duration, &name);
    ASSERT_EQ(tiny.size(), 2);
    // 0.00001 s rounds to frame 0, which is written without a denominator. Frame 30000 is exactly
    // 1001 s and is written the same way.
    EXPECT_EQ(tiny[0].start, QStringLiteral("0s"));
    EXPECT_EQ(tiny[1].start, QStringLiteral("1001s"));
}

TEST(ExportTest, XmemlExactAndReadBack)
{
    const QString document = Helper::generatePremiereXML({fixture()[1]}, QStringLiteral("Demo"));
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE xmeml>\n"
        "<xmeml version=\"4\">\n"
        "    <sequence id=\"sequence-1\">\n"
        "        <name>Demo_key_moments</name>\n"
        "        <duration>107893</duration>\n"
        "        <rate>\n"
        "            <timebase>30</timebase>\n"
        "            <ntsc>TRUE</ntsc>\n"
        "        </rate>\n"
        "        <timecode>\n"
        "            <rate>\n"
        "                <timebase>30</timebase>\n"
        "                <ntsc>TRUE</ntsc>\n"
        "            </rate>\n"
        "            <string>00:00:00:00</string>\n"
        "            <frame>0</frame>\n"
        "            <displayformat>NDF</displayformat>\n"
        "        </timecode>\n"
        "        <media>\n"
        "            <video>\n"
        "                <track/>\n"
        "            </video>\n"
        "        </media>\n"
        "        <marker>\n"
        "            <name>Intro: Welcome</name>\n"
        "            <comment>story, funny</comment>\n"
        "            <in>150</in>\n"
        "            <out>390</out>\n"
        "        </marker>\n"
        "    </sequence>\n"
        "</xmeml>\n");
    EXPECT_EQ(document, expected);

    QString name;
    const auto markers = xmemlMarkers(Helper::generatePremiereXML(fixture(), QStringLiteral("Demo")), &name);
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(markers[1].name, QStringLiteral("Intro: Half <b> & \"q\""));
    // 12.5 s and 20 s give frames 375 and 599, the same frames as the FCPXML markers.
    EXPECT_EQ(markers[1].in, 375);
    EXPECT_EQ(markers[1].out, 599);
    EXPECT_EQ(markers[2].in, 111665); // 3725.9 s at 30000/1001 frames a second, not 3725.9 x 30
    // A zero-length moment writes out equal to in instead of leaving out absent.
    EXPECT_EQ(markers[2].out, markers[2].in);
    // readElementText yields an empty string for an empty comment and for a missing one alike, so
    // this check covers both.
    EXPECT_EQ(markers[2].comment, QString());
    // Half a second.
    const auto half = xmemlMarkers(Helper::generatePremiereXML({Moment(1, "S", 10, 10.5, "x", std::nullopt)}, "D"), &name);
    // 10 s is 299.7 frames, rounding to 300, and 10.5 s is 314.685 frames, rounding to 315.
    EXPECT_EQ(half[0].in, 300);
    EXPECT_EQ(half[0].out, 315);
}

TEST(ExportTest, EdlExactAndLineByLine)
{
    const QString expected = QStringLiteral(
        "TITLE: Demo Key Moments\n"
        "FCM: NON-DROP FRAME\n"
        "\n"
        "001  AX       V     C        00:00:05:00 00:00:13:00 00:00:05:00 00:00:13:00\n"
        "* FROM CLIP NAME: Intro\n"
        "* COMMENT: Welcome\n"
        "* TAGS: story, funny\n"
        "\n"
        "002  AX       V     C        00:00:12:15 00:00:19:29 00:00:12:15 00:00:19:29\n"
        "* FROM CLIP NAME: Intro\n"
        "* COMMENT: Half <b> & \"q\"\n"
        "* TAGS: a\n"
        "\n"
        "003  AX       V     C        01:02:02:05 01:02:03:05 01:02:02:05 01:02:03:05\n"
        "* FROM CLIP NAME: Talk\n"
        "* COMMENT: Late point\n"
        "\n");
    EXPECT_EQ(Helper::generateDaVinciEDL(fixture(), QStringLiteral("Demo")), expected);
    EXPECT_EQ(Helper::generateDaVinciEDL({}, QStringLiteral("Demo")), QStringLiteral("TITLE: Demo Key Moments\nFCM: NON-DROP FRAME\n\n"));
    // Half a second lasts one second.
    EXPECT_TRUE(Helper::generateDaVinciEDL({Moment(1, "S", 10, 10.5, "x", std::nullopt)}, "D").contains("00:00:10:00 00:00:11:00 00:00:10:00 00:00:11:00"));
}

namespace {

// A time of an FCPXML document, as its DTD defines it: "N/Ds" or "Ns", a 64-bit numerator and a
// 32-bit denominator.
struct Rational {
    qint64 numerator = 0;
    // A time written as "Ns" has no denominator part, so the default of 1 stands.
    qint64 denominator = 1;
    double seconds() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

std::optional<Rational> readRational(const QString& text)
{
    // The pattern accepts only digits, so a negative or decimal time does not parse.
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d+)(?:/(\d+))?s$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = true;
    Rational r;
    r.numerator = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (match.hasCaptured(2)) {
        const qulonglong denominator = match.captured(2).toULongLong(&ok);
        // A denominator is rejected if it is zero or does not fit in 32 bits unsigned. toULongLong
        // clears ok when the number overflows.
        if (!ok || denominator == 0 || denominator > 0xFFFFFFFFull)
            return std::nullopt;
        r.denominator = static_cast<qint64>(denominator);
    }
    return r;
}

// Whether a time lies on a frame of 1001/30000 s (times of these tests stay far below 2^40).
bool onFrame(const Rational& r)
{
    // The time n/d s is a whole number of 1001/30000 s frames exactly when n*30000 is divisible by
    // d*1001. For 1001/200: 30030000 / 200200 = 150. Keeping n below 2^40 keeps n*30000 below
    // 2^55, so the product fits in qint64.
    return r.numerator < (qint64(1) << 40) && (r.numerator * 30000) % (r.denominator * 1001) == 0;
}

constexpr double ntscFrame = 1001.0 / 30000.0;

// Frames of a non-drop timecode "hh:mm:ss:ff" at 30 frames a timecode second.
qint64 timecodeFrames(const QString& code)
{
    const QStringList parts = code.split(QLatin1Char(':'));
    if (parts.size() != 4)
        return -1;
    // Each field is multiplied out with 30 frames a timecode second. For 01:02:02:05:
    // ((1*60+2)*60+2)*30+5 = 111665. A code without exactly four fields gives -1.
    return ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) * 30 + parts[3].toLongLong();
}

} // namespace

// A two-hour project, read back as an editor reads each document: every marker lies on the frame
// nearest its moment, inside its sequence, and the three documents agree to the frame.
TEST(ExportTest, EditorDocumentsPutEveryMomentOnItsFrameThroughTwoHours)
{
    // The start times rise strictly, so marker i of each sorted document can be matched to moment
    // i. The list covers a zero length, a start just past 0, a length under one frame, an end
    // before its start, and times beyond one and two hours.
    const QList<Moment> moments{
        Moment(1, QStringLiteral("Open"), 0.0, 0.0, QStringLiteral("Cold open"), std::nullopt),
        Moment(2, QStringLiteral("Open"), 0.00001, 4.2, QStringLiteral("Title"), QStringLiteral("story")),
        Moment(3, QStringLiteral("Open"), 10.2, 10.21, QStringLiteral("Shorter than a frame"), std::nullopt),
        Moment(4, QStringLiteral("Talk"), 59.999, 75.5, QStringLiteral("Minute"), std::nullopt),
        Moment(5, QStringLiteral("Talk"), 1799.983, 1700.0, QStringLiteral("End before start"), std::nullopt),
        Moment(6, QStringLiteral("Talk"), 3600.0, 3608.25, QStringLiteral("One hour"), QStringLiteral("important")),
        Moment(7, QStringLiteral("Talk"), 3725.9, 3725.9, QStringLiteral("Past the hour"), std::nullopt),
        Moment(8, QStringLiteral("Late"), 5399.517, 5430.0, QStringLiteral("Ninety minutes"), std::nullopt),
        Moment(9, QStringLiteral("Late"), 7200.0, 7215.75, QStringLiteral("Two hours"), std::nullopt),
        Moment(10, QStringLiteral("Late"), 7384.5, 7384.5, QStringLiteral("Past two hours"), std::nullopt),
        Moment(11, QStringLiteral("Late"), 8999.951, 9010.049, QStringLiteral("Last"), QStringLiteral("funny")),
    };
    // Rounding to the nearest frame is off by at most half a frame. The extra 1e-9 absorbs
    // floating-point error in the comparison.
    const double halfFrame = ntscFrame / 2 + 1e-9;

    // FCPXML: rational times on frames of the declared frame duration.
    {
        QXmlStreamReader xml(Helper::generateFCPXML(moments, QStringLiteral("Two hours")));
        std::optional<Rational> sequence;
        QList<QPair<Rational, std::optional<Rational>>> markers;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = xml.attributes();
            // Every time attribute on every element must parse and lie on a frame. This includes
            // frameDuration itself, since 1001/30000 is exactly one frame.
            for (const auto& attribute : a) {
                if (attribute.name() == QLatin1String("start") || attribute.name() == QLatin1String("duration")
                    || attribute.name() == QLatin1String("offset") || attribute.name() == QLatin1String("frameDuration")) {
                    const auto r = readRational(attribute.value().toString());
                    // On failure ASSERT_TRUE returns from the whole test, so the dereferences of
                    // readRational further down run only on times that have already parsed.
                    ASSERT_TRUE(r) << attribute.value().toString().toStdString();
                    EXPECT_TRUE(onFrame(*r)) << attribute.value().toString().toStdString();
                }
            }
            if (xml.name() == QLatin1String("format")) {
                EXPECT_EQ(a.value(QStringLiteral("frameDuration")), QStringLiteral("1001/30000s"));
            }
            if (xml.name() == QLatin1String("sequence"))
                sequence = readRational(a.value(QStringLiteral("duration")).toString());
            // This relies on the sequence start tag coming before the gap in document order.
            if (xml.name() == QLatin1String("gap") && sequence) {
                EXPECT_EQ(readRational(a.value(QStringLiteral("duration")).toString())->seconds(), sequence->seconds());
            }
            if (xml.name() == QLatin1String("marker")) {
                const auto duration = a.hasAttribute(QStringLiteral("duration"))
                                          ? readRational(a.value(QStringLiteral("duration")).toString())
                                          : std::nullopt;
                markers.append({*readRational(a.value(QStringLiteral("start")).toString()), duration});
            }
        }
        ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        ASSERT_TRUE(sequence);
        ASSERT_EQ(markers.size(), moments.size());
        for (qsizetype i = 0; i < moments.size(); ++i) {
            const Moment& m = moments[i];
            const double start = markers[i].first.seconds();
            EXPECT_NEAR(start, m.startTime, halfFrame) << "FCPXML marker " << m.id;
            // A marker must start strictly before the sequence ends and end no later than it,
            // which is why the sequence runs one frame past the last frame used.
            EXPECT_LT(start, sequence->seconds()) << "FCPXML marker " << m.id;
            if (markers[i].second) {
                EXPECT_NEAR(start + markers[i].second->seconds(), m.endTime, halfFrame) << "FCPXML marker " << m.id;
                EXPECT_LE(start + markers[i].second->seconds(), sequence->seconds()) << "FCPXML marker " << m.id;
            } else {
                // With no duration attribute, the moment must be shorter than one frame. This also
                // holds for the moment that ends before it starts, because its difference is
                // negative.
                EXPECT_LT(m.endTime - m.startTime, ntscFrame) << "FCPXML marker " << m.id << " lost its duration";
            }
        }
    }

    // XMEML: the sequence's markers, counted at the NTSC rate it declares.
    QString name;
    qint64 sequenceFrames = -1;
    const auto xmeml = xmemlMarkers(Helper::generatePremiereXML(moments, QStringLiteral("Two hours")), &name, &sequenceFrames);
    ASSERT_EQ(xmeml.size(), moments.size());
    for (qsizetype i = 0; i < moments.size(); ++i) {
        const Moment& m = moments[i];
        EXPECT_NEAR(static_cast<double>(xmeml[i].in) * ntscFrame, m.startTime, halfFrame) << "XMEML marker " << m.id;
        // in must lie inside the sequence's frame count. out may equal it, matching the FCPXML
        // rule.
        EXPECT_LT(xmeml[i].in, sequenceFrames) << "XMEML marker " << m.id;
        EXPECT_LE(xmeml[i].out, sequenceFrames) << "XMEML marker " << m.id;
        if (xmeml[i].out != xmeml[i].in) {
            EXPECT_NEAR(static_cast<double>(xmeml[i].out) * ntscFrame, m.endTime, halfFrame) << "XMEML marker " << m.id;
        } else {
            EXPECT_LT(m.endTime - m.startTime, ntscFrame) << "XMEML marker " << m.id << " lost its duration";
        }
    }

    // EDL: its record in point is the XMEML's frame; every event lasts at least a second.
    const QStringList lines = Helper::generateDaVinciEDL(moments, QStringLiteral("Two hours")).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(1), QStringLiteral("FCM: NON-DROP FRAME"));
    QList<QPair<qint64, qint64>> events;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // An event line splits on spaces into eight fields with "AX" second. The comment and title
        // lines do not match this shape.
        if (fields.size() == 8 && fields[1] == QLatin1String("AX")) {
            EXPECT_EQ(fields[4], fields[6]);
            EXPECT_EQ(fields[5], fields[7]);
            events.append({timecodeFrames(fields[6]), timecodeFrames(fields[7])});
        }
    }
    ASSERT_EQ(events.size(), moments.size());
    for (qsizetype i = 0; i < moments.size(); ++i) {
        EXPECT_EQ(events[i].first, xmeml[i].in) << "EDL event " << i + 1;
        // An EDL event lasts at least 30 frames, one timecode second.
        EXPECT_GE(events[i].second - events[i].first, 30) << "EDL event " << i + 1;
        // A shorter XMEML span is stretched in the EDL, so only spans of 30 frames or more must
        // end on the same frame.
        if (xmeml[i].out - xmeml[i].in >= 30) {
            EXPECT_EQ(events[i].second, xmeml[i].out) << "EDL event " << i + 1;
        }
    }
}

TEST(ExportTest, HostileTextsParseBackAndNeverCutALine)
{
    // The text holds every XML special character, a CDATA terminator, two control characters that
    // XML 1.0 cannot hold, and four kinds of line break.
    const QString hostile = QStringLiteral("Q&A <x> \"y\" 'z' ]]> \x01\x02 end\nsecond\r\nthird\u2028fourth");
    const QList<Moment> moments{Moment(1, hostile, 1, 2, hostile, hostile + QStringLiteral(",b"))};
    // What an XML document can hold of it: the control characters go, every line break stays.
    const QString kept = QStringLiteral("Q&A <x> \"y\" 'z' ]]>  end\nsecond\r\nthird\u2028fourth");

    QString duration, name;
    const auto f = fcpxmlMarkers(Helper::generateFCPXML(moments, hostile), &duration, &name);
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(name, kept + QStringLiteral("_key_moments"));
    EXPECT_EQ(f[0].value, kept + QStringLiteral(": ") + kept);
    EXPECT_EQ(f[0].note, kept + QStringLiteral(", b"));

    const auto x = xmemlMarkers(Helper::generatePremiereXML(moments, hostile), &name);
    ASSERT_EQ(x.size(), 1);
    EXPECT_EQ(name, kept + QStringLiteral("_key_moments"));
    EXPECT_EQ(x[0].name, kept + QStringLiteral(": ") + kept);
    EXPECT_EQ(x[0].comment, kept + QStringLiteral(", b"));

    const QStringList lines = Helper::generateDaVinciEDL(moments, hostile).split('\n');
    // Nine parts means no text in the EDL opened a line of its own: the line breaks inside the
    // texts were flattened, and the ninth part is the empty string after the final newline.
    ASSERT_EQ(lines.size(), 9); // title, FCM, blank, event, clip, comment, tags, blank, end
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("TITLE: Q&A <x>")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("fourth Key Moments")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("* FROM CLIP NAME: ")));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("* COMMENT: ")) && lines[5].endsWith(QStringLiteral("fourth")));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("* TAGS: ")) && lines[6].endsWith(QStringLiteral("fourth, b")));
}

TEST(ExportTest, CarriageReturnsReadBackAsWritten)
{
    // A parser turns a lone carriage return, or one followed by a line feed, into a line feed in
    // both text and attributes. Reading each variant back exactly shows every carriage return is
    // written as a character reference.
    const QStringList texts{QStringLiteral("a\rb"), QStringLiteral("\r"), QStringLiteral("end\r"), QStringLiteral("\rstart"),
                            QStringLiteral("two\r\rin a row"), QStringLiteral("crlf\r\nline")};
    for (const QString& text : texts) {
        const QList<Moment> moments{Moment(1, QStringLiteral("S"), 1, 2, text, text)};
        QString name, duration;
        const auto x = xmemlMarkers(Helper::generatePremiereXML(moments, text), &name);
        ASSERT_EQ(x.size(), 1);
        EXPECT_EQ(name, text + QStringLiteral("_key_moments")) << text.toStdString();
        EXPECT_EQ(x[0].name, QStringLiteral("S: ") + text) << text.toStdString();
        EXPECT_EQ(x[0].comment, text) << text.toStdString();
        const auto f = fcpxmlMarkers(Helper::generateFCPXML(moments, text), &duration, &name);
        ASSERT_EQ(f.size(), 1);
        EXPECT_EQ(name, text + QStringLiteral("_key_moments")) << text.toStdString();
        EXPECT_EQ(f[0].value, QStringLiteral("S: ") + text) << text.toStdString();
        EXPECT_EQ(f[0].note, text) << text.toStdString();
    }
}

TEST(ExportTest, BadTimesBecomeZero)
{
    // NaN, infinity and negative times are each read as 0, so both moments start at 0 and have
    // zero length.
    const QList<Moment> moments{Moment(1, "S", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), "x", std::nullopt),
                                Moment(2, "S", -5, -1, "y", std::nullopt)};
    QString duration, name;
    const auto f = fcpxmlMarkers(Helper::generateFCPXML(moments, "D"), &duration, &name);
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].start, QStringLiteral("0s"));
    EXPECT_FALSE(f[0].hasDuration);
    // With every time at 0, the sequence still keeps its minimum of one hour, rounded up to 107893
    // frames.
    EXPECT_EQ(duration, QStringLiteral("108000893/30000s"));
    const auto x = xmemlMarkers(Helper::generatePremiereXML(moments, "D"), &name);
    ASSERT_EQ(x.size(), 2);
    EXPECT_EQ(x[1].in, 0);
    EXPECT_EQ(x[1].out, 0);
    // A zero-length event at frame 0 is stretched to one second, like any other event.
    EXPECT_TRUE(Helper::generateDaVinciEDL(moments, "D").contains("00:00:00:00 00:00:01:00 00:00:00:00 00:00:01:00"));
}

TEST(ExportTest, ExportWritesTheChosenFileOrReportsFailure)
{
    QTemporaryDir dir;
    const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.edl")));
    Helper::SavePanelRequest asked;
    int calls = 0;
    bool ok = false;
    std::optional<QUrl> where;
    // calls counts the completions, so each export can be shown to report exactly once.
    auto completion = [&](bool success, std::optional<QUrl> url) {
        ++calls;
        ok = success;
        where = url;
    };
    // The xml format with DaVinci Resolve as the editor produces the EDL document, which the
    // suggested .edl name and the file contents confirm. The save-panel callback here answers
    // synchronously with the target URL.
    Helper::exportKeyMoments(fixture(), QStringLiteral("Demo"), Helper::ExportFormat::xml, Helper::VideoEditor::daVinciResolve,
                             [&](const Helper::SavePanelRequest& r, std::function<void(std::optional<QUrl>)> answer) {
                                 asked = r;
                                 answer(target);
                             },
                             completion);
    EXPECT_EQ(asked.suggestedFileName, QStringLiteral("Demo_key_moments.edl"));
    EXPECT_EQ(asked.title, QStringLiteral("Save Key Moments"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(where, target);
    QFile file(target.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the generated document encoded as UTF-8.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), Helper::generateDaVinciEDL(fixture(), QStringLiteral("Demo")));

    // Cancelled: failure, nothing written.
    calls = 0;
    // The text format needs no editor. Answering the panel with no URL ends the export with
    // failure and no URL.
    Helper::exportKeyMoments(fixture(), QStringLiteral("Demo"), Helper::ExportFormat::text, std::nullopt,
                             [&](const Helper::SavePanelRequest& r, std::function<void(std::optional<QUrl>)> answer) {
                                 asked = r;
                                 answer(std::nullopt);
                             },
                             completion);
    EXPECT_EQ(asked.suggestedFileName, QStringLiteral("Demo_key_moments.txt"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(where);

    // A folder that cannot be written: failure with the log line.
    zelvora::testing::LogCapture log;
    // The parent folders do not exist, and the write fails instead of creating them.
    Helper::writeExportFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing/sub/out.txt"))), QStringLiteral("x"), completion);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Failed to export key moments: ")));
}

#include "key_moments/KeyMomentsExportHelper.h"
#include "key_moments/QStringPrinter.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <limits>

using namespace zelvora;
using Helper = KeyMomentsExportHelper;
using Moment = KeyMomentsExportHelper::ExportableKeyMoment;

namespace {

QList<Moment> fixture()
{
    return {
        Moment(2, QStringLiteral("Talk"), 3725.9, 3725.9, QStringLiteral("Late point"), std::nullopt),
        Moment(1, QStringLiteral("Intro"), 5, 13, QStringLiteral("Welcome"), QStringLiteral("story,funny")),
        Moment(3, QStringLiteral("Intro"), 12.5, 20, QStringLiteral("Half <b> & \"q\""), QStringLiteral("a")),
    };
}

struct Marker {
    QString start, duration, value, note;
    bool hasDuration = false, hasNote = false;
};

// Reads every marker of an FCPXML document, checking that each stands on the spine's gap.
QList<Marker> fcpxmlMarkers(const QString& document, QString* sequenceDuration, QString* projectName)
{
    QList<Marker> markers;
    QXmlStreamReader xml(document);
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
            const auto a = xml.attributes();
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
            ADD_FAILURE() << "text inside " << path.join('/').toStdString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return markers;
}

struct XmemlMarker {
    QString name, comment;
    qint64 in = -1, out = -1;
};

QList<XmemlMarker> xmemlMarkers(const QString& document, QString* sequenceName)
{
    QList<XmemlMarker> markers;
    QXmlStreamReader xml(document);
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
            if (path.join('/') == QLatin1String("xmeml/sequence/media/video/track/marker"))
                markers << XmemlMarker();
            const QString p = path.join('/');
            if (p == QLatin1String("xmeml/sequence/name"))
                *sequenceName = xml.readElementText(), path.removeLast();
            else if (p.startsWith(QLatin1String("xmeml/sequence/media/video/track/marker/"))) {
                const QString field = xml.name().toString();
                const QString text = xml.readElementText();
                path.removeLast();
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
    const QList<Moment> moments{Moment(9, QStringLiteral("Later"), 100, 0, QStringLiteral("After"), std::nullopt),
                                Moment(1, QStringLiteral("Intro"), 70.25, 0, QStringLiteral("First result"), std::nullopt),
                                Moment(2, QStringLiteral("Intro"), 5, 0, QStringLiteral("Welcome"), QStringLiteral("story,funny")),
                                Moment(3, QStringLiteral("intro"), 6, 0, QStringLiteral("Lower"), std::nullopt)};
    const QStringList lines = Helper::generateTextExport(moments, QStringLiteral("Demo")).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("# Key Moments for Demo"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Generated on: ")));
    EXPECT_EQ(lines.mid(3), (QStringList{"", "## Intro", "00:05.000 - Welcome", "Tags: story, funny", "", "01:10.250 - First result", "", "",
                                          "## intro", "00:06.000 - Lower", "", "", "## Later", "01:40.000 - After", "", "", ""}));
    EXPECT_EQ(Helper::generateTextExport({}, QStringLiteral("Demo")).count('\n'), 4);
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
        "        <sequence format=\"r1\" duration=\"3725.9s\">\n"
        "            <spine>\n"
        "                <gap name=\"Key Moments\" offset=\"0s\" start=\"0s\" duration=\"3725.9s\">\n"
        "                    <marker start=\"5.0s\" duration=\"8.0s\" value=\"Intro: Welcome\" completed=\"0\" note=\"story, funny\"/>\n"
        "                    <marker start=\"12.5s\" duration=\"7.5s\" value=\"Intro: Half &lt;b&gt; &amp; &quot;q&quot;\" completed=\"0\" note=\"a\"/>\n"
        "                    <marker start=\"3725.9s\" value=\"Talk: Late point\" completed=\"0\"/>\n"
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
    EXPECT_EQ(markers[0].start, QStringLiteral("5.0s"));
    EXPECT_EQ(markers[0].duration, QStringLiteral("8.0s"));
    EXPECT_EQ(markers[0].note, QStringLiteral("story, funny"));
    EXPECT_EQ(markers[1].value, QStringLiteral("Intro: Half <b> & \"q\""));
    EXPECT_EQ(markers[2].start, QStringLiteral("3725.9s"));
    EXPECT_FALSE(markers[2].hasDuration);
    EXPECT_FALSE(markers[2].hasNote);
    // Within an hour the sequence keeps its fixed hour.
    fcpxmlMarkers(Helper::generateFCPXML({fixture()[1]}, QStringLiteral("Demo")), &duration, &name);
    EXPECT_EQ(duration, QStringLiteral("3600s"));
    // Tiny times take the exponent form.
    const auto tiny = fcpxmlMarkers(
        Helper::generateFCPXML({Moment(1, QStringLiteral("S"), 0.00001, 0, QStringLiteral("x"), std::nullopt)}, QStringLiteral("D")), &duration,
        &name);
    EXPECT_EQ(tiny[0].start, QStringLiteral("1e-05s"));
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
        "        <duration>3600</duration>\n"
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
        "                <track>\n"
        "                    <marker>\n"
        "                        <name>Intro: Welcome</name>\n"
        "                        <comment>story, funny</comment>\n"
        "                        <in>150</in>\n"
        "                        <out>390</out>\n"
        "                    </marker>\n"
        "                </track>\n"
        "            </video>\n"
        "        </media>\n"
        "    </sequence>\n"
        "</xmeml>\n");
    EXPECT_EQ(document, expected);

    QString name;
    const auto markers = xmemlMarkers(Helper::generatePremiereXML(fixture(), QStringLiteral("Demo")), &name);
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(markers[1].name, QStringLiteral("Intro: Half <b> & \"q\""));
    EXPECT_EQ(markers[1].in, 375);
    EXPECT_EQ(markers[1].out, 600);
    EXPECT_EQ(markers[2].in, static_cast<qint64>(3725.9 * 30));
    EXPECT_EQ(markers[2].out, markers[2].in);
    EXPECT_EQ(markers[2].comment, QString());
    // Half a second.
    const auto half = xmemlMarkers(Helper::generatePremiereXML({Moment(1, "S", 10, 10.5, "x", std::nullopt)}, "D"), &name);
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
        "002  AX       V     C        00:00:12:15 00:00:20:00 00:00:12:15 00:00:20:00\n"
        "* FROM CLIP NAME: Intro\n"
        "* COMMENT: Half <b> & \"q\"\n"
        "* TAGS: a\n"
        "\n"
        "003  AX       V     C        01:02:05:27 01:02:06:27 01:02:05:27 01:02:06:27\n"
        "* FROM CLIP NAME: Talk\n"
        "* COMMENT: Late point\n"
        "\n");
    EXPECT_EQ(Helper::generateDaVinciEDL(fixture(), QStringLiteral("Demo")), expected);
    EXPECT_EQ(Helper::generateDaVinciEDL({}, QStringLiteral("Demo")), QStringLiteral("TITLE: Demo Key Moments\nFCM: NON-DROP FRAME\n\n"));
    // Half a second lasts one second.
    EXPECT_TRUE(Helper::generateDaVinciEDL({Moment(1, "S", 10, 10.5, "x", std::nullopt)}, "D").contains("00:00:10:00 00:00:11:00 00:00:10:00 00:00:11:00"));
}

TEST(ExportTest, HostileTextsParseBackAndNeverCutALine)
{
    const QString hostile = QStringLiteral("Q&A <x> \"y\" 'z' ]]> \x01\x02 end\nsecond\r\nthird\u2028fourth");
    const QList<Moment> moments{Moment(1, hostile, 1, 2, hostile, hostile + QStringLiteral(",b"))};
    // XML readers turn a carriage return and line feed in text into one line feed.
    const QString cleanText = QStringLiteral("Q&A <x> \"y\" 'z' ]]>  end\nsecond\nthird\u2028fourth");

    QString duration, name;
    const auto f = fcpxmlMarkers(Helper::generateFCPXML(moments, hostile), &duration, &name);
    ASSERT_EQ(f.size(), 1);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Q&A <x> \"y\" 'z' ]]>  end")));
    EXPECT_TRUE(name.endsWith(QStringLiteral("fourth_key_moments")));
    // Attribute values come back with their line breaks normalised by the reader.
    EXPECT_TRUE(f[0].value.startsWith(QStringLiteral("Q&A <x> \"y\" 'z' ]]>  end")));
    EXPECT_TRUE(f[0].note.endsWith(QStringLiteral(", b")));

    const auto x = xmemlMarkers(Helper::generatePremiereXML(moments, hostile), &name);
    ASSERT_EQ(x.size(), 1);
    EXPECT_EQ(name, cleanText + QStringLiteral("_key_moments"));
    EXPECT_EQ(x[0].name, cleanText + QStringLiteral(": ") + cleanText);
    EXPECT_EQ(x[0].comment, cleanText + QStringLiteral(", b"));

    const QStringList lines = Helper::generateDaVinciEDL(moments, hostile).split('\n');
    ASSERT_EQ(lines.size(), 9); // title, FCM, blank, event, clip, comment, tags, blank, end
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("TITLE: Q&A <x>")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("fourth Key Moments")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("* FROM CLIP NAME: ")));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("* COMMENT: ")) && lines[5].endsWith(QStringLiteral("fourth")));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("* TAGS: ")) && lines[6].endsWith(QStringLiteral("fourth, b")));
}

TEST(ExportTest, BadTimesBecomeZero)
{
    const QList<Moment> moments{Moment(1, "S", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), "x", std::nullopt),
                                Moment(2, "S", -5, -1, "y", std::nullopt)};
    QString duration, name;
    const auto f = fcpxmlMarkers(Helper::generateFCPXML(moments, "D"), &duration, &name);
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].start, QStringLiteral("0.0s"));
    EXPECT_EQ(duration, QStringLiteral("3600s"));
}

TEST(ExportTest, ExportWritesTheChosenFileOrReportsFailure)
{
    QTemporaryDir dir;
    const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.edl")));
    Helper::SavePanelRequest asked;
    int calls = 0;
    bool ok = false;
    std::optional<QUrl> where;
    auto completion = [&](bool success, std::optional<QUrl> url) {
        ++calls;
        ok = success;
        where = url;
    };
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
    EXPECT_EQ(QString::fromUtf8(file.readAll()), Helper::generateDaVinciEDL(fixture(), QStringLiteral("Demo")));

    // Cancelled: failure, nothing written.
    calls = 0;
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
    Helper::writeExportFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing/sub/out.txt"))), QStringLiteral("x"), completion);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Failed to export key moments: ")));
}

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace zelvora {

// Documents made from a project's stored key moments: plain text for readers, and markers for
// video editors as FCPXML 1.8 (Final Cut Pro), XMEML 4 (Premiere Pro) or an edit decision list
// (DaVinci Resolve). The generators are pure functions of their arguments; the XML documents are
// written by an XML writer, so any text is escaped and every document parses back.
//
// Editor documents place a moment on a frame of the NTSC rate they declare (30000/1001 frames a
// second), rounded to the nearest frame: FCPXML writes that frame's time as a rational number of
// seconds, XMEML its frame number, and the EDL the same frame number as a non-drop timecode, so
// the three agree to the frame. A sequence lasts at least an hour and reaches past its last marker.
class KeyMomentsExportHelper {
public:
    struct ExportableKeyMoment {
        qint64 id = 0;
        QString section;
        double startTime = 0.0;  // seconds
        double endTime = 0.0;    // seconds; may equal or precede the start
        QString summary;
        QStringList tags;

        // `tags` is the stored comma-separated text: empty entries dropped, the rest trimmed of
        // spaces and tabs.
        ExportableKeyMoment(qint64 id, QString section, double startTime, double endTime, QString summary,
                            const std::optional<QString>& tags);
        static QStringList splitTags(const std::optional<QString>& tags);
    };

    enum class ExportFormat { text = 0, xml = 1 };
    enum class VideoEditor { finalCutPro = 0, premierePro = 1, daVinciResolve = 2 };

    // What the user answered in the save panel: the chosen file, or nothing when cancelled.
    struct SavePanelRequest {
        QString title;              // "Save Key Moments"
        QString suggestedFileName;  // project name + "_key_moments." + extension
        QString extension;
        QString contentType;        // "text/plain", "application/xml" or "application/octet-stream"
    };
    // Shows the save panel and calls back once with the chosen location (empty when cancelled).
    using SavePanelPresenter = std::function<void(const SavePanelRequest&, std::function<void(std::optional<QUrl>)>)>;
    using ExportCompletion = std::function<void(bool success, std::optional<QUrl> location)>;

    static QString generateTextExport(const QList<ExportableKeyMoment>& moments, const QString& projectName);
    static QString formatExportTime(double seconds);
    static QString generateFCPXML(const QList<ExportableKeyMoment>& moments, const QString& projectName);
    static QString generatePremiereXML(const QList<ExportableKeyMoment>& moments, const QString& projectName);
    static QString generateDaVinciEDL(const QList<ExportableKeyMoment>& moments, const QString& projectName);

    // The document and its file extension for a format and editor.
    static QPair<QString, QString> document(const QList<ExportableKeyMoment>& moments, const QString& projectName,
                                            ExportFormat format, std::optional<VideoEditor> editor);

    // Generates the document, asks where to save it and writes it; the completion runs exactly once.
    static void exportKeyMoments(const QList<ExportableKeyMoment>& moments, const QString& projectName, ExportFormat format,
                                 std::optional<VideoEditor> editor, const SavePanelPresenter& savePanel,
                                 ExportCompletion completion);
    // The save panel's answer: writes the text atomically as UTF-8 to the chosen file.
    static void writeExportFile(const std::optional<QUrl>& location, const QString& text, const ExportCompletion& completion);

    // A text without the characters an XML document cannot hold (controls other than tab, line
    // feed and carriage return, unpaired surrogates, U+FFFE and U+FFFF).
    static QString xmlSafe(const QString& text);
    // A text with every line break replaced by a space (for one EDL line).
    static QString singleLine(const QString& text);
};

} // namespace zelvora

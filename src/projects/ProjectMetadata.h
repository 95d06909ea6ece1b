#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zelvora {

// The "metadata.json" file of a project folder: a flat JSON object with camel-case keys. Every
// write goes to a temporary file that is renamed into place, so a crash never leaves half a file.
class ProjectMetadata {
public:
    static const QString fileName;          // "metadata.json"
    static const QString projectNameKey;    // "projectName"
    static const QString videoPathKey;      // "videoPath"
    static const QString createdAtKey;      // "createdAt"
    static const QString bookmarkDataKey;   // "bookmarkData"
    static const QString fileSizeKey;       // "fileSize"
    static const QString durationKey;       // "duration"
    static const QString selectedAudioTrackKey; // "selectedAudioTrack"

    // The metadata file inside a project folder.
    static QString pathInFolder(const QString& projectFolder);

    // Why a read gave no object.
    enum class ReadFailure {
        None,
        CannotRead, // the file could not be opened or read (missing, no permission, I/O error)
        Malformed,  // the whole file was read, but it is not JSON or its top level is not an object
    };

    // Reads and parses the whole file. None, with a message in `error` and the kind of failure in
    // `failure`, when the file cannot be read, is not valid JSON or its top level is not an object.
    static std::optional<QJsonObject> read(const QString& path, QString* error = nullptr,
                                           ReadFailure* failure = nullptr);

    // Writes the object (pretty-printed) atomically over the file.
    static bool write(const QString& path, const QJsonObject& object, QString* error = nullptr);

    // What an update does with an existing file that cannot be read or parsed.
    enum class UnreadableFile {
        Refuse,   // fail and leave the file exactly as it is
        SetAside, // a malformed file: rename it to "<path>.unreadable.<seconds>", report that, and
                  // write a new file; one that cannot be opened is refused as above
    };

    // Sets the given keys in the existing file and writes it back; keys not in `changes` keep
    // their values. Fails (writing nothing) when the file does not exist.
    static bool update(const QString& path, const QJsonObject& changes, QString* error = nullptr,
                       UnreadableFile policy = UnreadableFile::Refuse, QString* setAsidePath = nullptr);

    // Renames an unreadable file out of the way under a name that is not yet taken (nothing is
    // ever replaced); gives the new path, or none with a message in `error`.
    static std::optional<QString> setAside(const QString& path, QString* error = nullptr);
};

} // namespace zelvora

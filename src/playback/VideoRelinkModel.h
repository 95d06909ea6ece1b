#pragma once

#include "platform/MediaProbe.h"
#include "projects/ProjectManager.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

// The state and operations of the relink dialog: points a project whose movie file has moved at a
// new file. A picked file is checked at once against the size and length recorded in the
// project's "metadata.json"; relinking records the new file there (path, bookmark, size, length).
// Both read the picked video, which may wait for a slow or remote disk: they run in the
// background and their answers come back on the GUI thread, where this object lives.
class VideoRelinkModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedPath READ selectedPath NOTIFY changed)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY changed)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY changed)
    Q_PROPERTY(bool canRelink READ canRelink NOTIFY changed)
public:
    enum class ValidationStatus { pending, valid, warning, invalid };
    Q_ENUM(ValidationStatus)

    struct Dependencies {
        std::function<QString(const QString& name)> projectFolder;          // default: the shared directory manager
        std::function<MediaProbe::Result(const QString& path)> probe;       // default: MediaProbe::probe
        // Read-only bookmark data of a file; none and a message on failure.
        std::function<std::optional<QByteArray>(const QString& path, QString* error)> createBookmark;
        std::function<bool(const QString& path)> startAccessing;            // default: SecurityBookmark
        std::function<void(const QString& path)> stopAccessing;
        std::function<void()> reloadProjects;                               // default: ProjectManager::shared()
        // Runs the reading of a picked file (default: the waiting-work pool).
        std::function<void(std::function<void()> work)> runInBackground;
    };

    VideoRelinkModel(ProjectManager::Project project, Dependencies dependencies, QObject* parent = nullptr);
    explicit VideoRelinkModel(ProjectManager::Project project, QObject* parent = nullptr);

    const ProjectManager::Project& project() const { return m_project; }
    QString selectedPath() const { return m_selectedPath.value_or(QString()); }
    bool hasSelection() const { return m_selectedPath.has_value(); }
    QString validationMessage() const { return m_validationMessage; }
    ValidationStatus validationStatus() const { return m_validationStatus; }
    bool isProcessing() const { return m_isProcessing; }
    // A picked file is being checked (the verdict is pending meanwhile).
    bool isChecking() const { return m_isChecking; }
    bool canRelink() const;

    // The file picker's answer: the chosen files, or an error text.
    void handleFileSelection(const QStringList& paths, const QString& error = {});
    // Starts the check of a file: the verdict is pending until it ends. A later check replaces it.
    void validateSelectedFile(const QString& path);
    // Records the file in the project's metadata; ends in `succeeded` or an invalid status.
    void relinkVideo(const QString& path);
    // The user leaves the sheet. A relink that has not begun to write the file is stopped (the file
    // is left as it was) and the sheet ends in `cancelled` at once. One whose write has begun ends
    // as the write does: a written file reloads the list and ends in `succeeded`, so the sheet's
    // outcome always matches the file.
    void cancel();
    // `succeeded` or `cancelled` has been sent.
    bool hasOutcome() const { return m_hasOutcome; }

    static QString statusSymbol(ValidationStatus status);

signals:
    void changed();
    void succeeded();
    void cancelled();

private:
    struct Verdict {
        ValidationStatus status = ValidationStatus::pending;
        QString message;
    };
    // The check itself (any thread): `metadataPath` is the project's metadata.json, or empty.
    static Verdict check(const MediaProbe::Result& probe, const QString& metadataPath);
    void startCheck(const QString& path, std::function<void()> afterwards);
    void setVerdict(ValidationStatus status, const QString& message);
    void endRelink(bool written, const QString& error);

    ProjectManager::Project m_project;
    Dependencies m_deps;
    std::optional<QString> m_selectedPath;
    QString m_validationMessage;
    ValidationStatus m_validationStatus = ValidationStatus::pending;
    bool m_isProcessing = false;
    bool m_isChecking = false;
    bool m_hasOutcome = false;
    // The relink under way, shared with its worker, which writes the file only if it gets there
    // before a cancel.
    struct RelinkRun;
    std::shared_ptr<RelinkRun> m_relink;
    int m_checkGeneration = 0; // the answer of an older check is dropped
};

} // namespace zelvora

#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace zelvora {

class Clock;

// Plain-text copies of what a key-moments request sent and what came back, written into the
// project's "AI Documents" folder or, when the project cannot be found or written, into a folder
// of their own in Documents. A copy never fails its caller: every failure ends in a log line.
// A name already taken gets a numbered suffix, so no copy replaces another.
class AIDocumentBackups {
public:
    enum class Kind { input, response, breakdown };

    struct Dependencies {
        // The folder of the project with this id (its folder name); empty when there is none.
        std::function<QString(const QString& projectId)> projectFolder;
        QString documentsDirectory; // empty: no fallback
        std::shared_ptr<Clock> clock;
    };

    explicit AIDocumentBackups(Dependencies dependencies);

    // `serviceWord` is "claude" or "openai". Returns the path written, or empty.
    QString save(Kind kind, const QString& text, const QString& projectId, int audioTrack, const QString& serviceWord) const;

private:
    // Writes into folder, making it when missing: inside a project only the folder itself (its
    // project folder must exist), elsewhere with its parents.
    QString write(const QString& folder, bool insideProject, const QString& baseName, const QString& text, QString* error) const;
    QString stamp() const;

    Dependencies m_deps;
};

} // namespace zelvora

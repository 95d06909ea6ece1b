#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace zelvora {

// What the chat needs of the workspace's player: the open project's name (its folder name),
// the selected audio track, and exact seeking. The workspace adapts its player view model to
// this when it creates the assistant panel; tests use a fake.
class ChatPlayerBinding : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The open project's name; empty when none.
    virtual QString currentProjectName() const = 0;
    // Zero-based audio-track index.
    virtual int selectedAudioTrack() const = 0;
    // Whether a player is there to seek.
    virtual bool hasPlayer() const = 0;
    // Seeks to exactly this time in seconds, leaving play or pause as it is.
    virtual void seekExactly(double seconds) = 0;

    // The name, or nothing when it is empty.
    std::optional<QString> getCurrentProjectName() const
    {
        const QString name = currentProjectName();
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }

signals:
    void currentProjectNameChanged(const QString& name);
};

} // namespace zelvora

#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

// The media player behind the workspace: one current item (a movie file) with its status, play
// and pause, exact seeking, periodic time reports and the choice among the item's audio tracks.
// The real one plays through libmpv; tests drive a fake. Everything runs on the GUI thread,
// and the callbacks are made there.
class MediaBackend {
public:
    enum class Status {
        Unknown,     // the item is still being opened
        ReadyToPlay, // the item is open: duration and audio tracks are known
        Failed,      // the item cannot be opened or decoded
    };

    // One entry of the item's audible group: the audio tracks the player can switch between.
    struct AudioOption {
        QString displayName;
        QString language; // a language code, empty when the track has none
        bool operator==(const AudioOption&) const = default;
    };

    struct Callbacks {
        // The current item's status changed; `error` explains a failure (may be empty).
        std::function<void(Status status, const QString& error)> statusChanged;
        // The current item failed while playing.
        std::function<void(const QString& error)> failedToPlay;
        // The current item played to its end and stopped there.
        std::function<void()> playedToEnd;
    };

    using ObserverToken = int;

    virtual ~MediaBackend() = default;

    virtual void setCallbacks(Callbacks callbacks) = 0;

    // Replaces the current item with the file at `path`; its status arrives through the callbacks.
    virtual void setSource(const QString& path) = 0;
    // Drops the current item, so nothing stays loaded.
    virtual void clearSource() = 0;
    virtual bool hasItem() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    // The playback volume, 0 (silent) to 1 (full); it stays across items.
    virtual void setVolume(double volume) = 0;

    // Playback position and length of the current item, in seconds (the length may be 0 or not
    // finite while unknown).
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;

    // Moves to exactly this time (no tolerance before or after). The position reported next is
    // the new one; the call does not wait.
    virtual void seek(double seconds) = 0;

    // The item's audible group; empty when the item offers none.
    virtual QList<AudioOption> audioOptions() const = 0;
    virtual void selectAudioOption(int index) = 0;
    // The option the item plays now, if any.
    virtual std::optional<int> selectedAudioOption() const = 0;

    // Calls `report` with the position every `intervalSeconds` while the observer exists.
    virtual ObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> report) = 0;
    virtual void removeTimeObserver(ObserverToken token) = 0;
};

} // namespace zelvora

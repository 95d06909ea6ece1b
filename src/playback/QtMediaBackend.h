#pragma once

#include "playback/MediaBackend.h"

#include <QHash>
#include <QObject>

#include <optional>

class QAudioOutput;
class QMediaPlayer;
class QTimer;
class QVideoFrame;
class QVideoSink;

namespace zelvora {

// The player on Qt Multimedia (GStreamer). A seek asked for before the first frame has arrived
// would be dropped by the pipeline, so it is kept and made when that frame comes; the audio track
// of a pipeline that runs is switched with the pipeline stopped (see switchTrackWhileRunning).
class QtMediaBackend final : public QObject, public MediaBackend {
    Q_OBJECT
public:
    explicit QtMediaBackend(QObject* parent = nullptr);
    ~QtMediaBackend() override;

    // Where the frames go (a QVideoWidget or a QVideoSink); by default a sink of our own.
    void setVideoOutput(QObject* output);
    QMediaPlayer* mediaPlayer() const { return m_player; }
    // Start time of the last frame shown, in seconds; none before the first frame.
    std::optional<double> lastFrameTime() const { return m_lastFrameTime; }
    double volume() const;

    void setCallbacks(Callbacks callbacks) override;
    void setSource(const QString& path) override;
    void clearSource() override;
    bool hasItem() const override;
    void play() override;
    void pause() override;
    void setVolume(double volume) override;
    double currentTime() const override;
    double duration() const override;
    void seek(double seconds) override;
    QList<AudioOption> audioOptions() const override;
    void selectAudioOption(int index) override;
    std::optional<int> selectedAudioOption() const override;
    ObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> report) override;
    void removeTimeObserver(ObserverToken token) override;

signals:
    // A frame arrived (its start time in seconds).
    void frameShown(double seconds);

private:
    void connectSink(QVideoSink* sink);
    void handleFrame(const QVideoFrame& frame);
    void applyPending();
    void startSilently();
    void switchTrackWhileRunning(int index);

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QVideoSink* m_ownSink = nullptr;
    QVideoSink* m_sink = nullptr;
    Callbacks m_callbacks;
    bool m_hasItem = false;
    bool m_ready = false;
    bool m_hasFirstFrame = false;
    std::optional<qint64> m_pendingSeekMs;
    std::optional<int> m_pendingTrack;
    bool m_startingSilently = false;
    std::optional<double> m_lastFrameTime;
    QHash<ObserverToken, QTimer*> m_observers;
    ObserverToken m_nextToken = 1;
};

} // namespace zelvora

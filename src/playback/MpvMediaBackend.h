#pragma once

#include "playback/MediaBackend.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <optional>

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;
struct mpv_node;
class QTimer;

namespace zelvora {

// The player on libmpv: one player core per backend, opened paused on the first frame, with exact
// seeking and its own end kept open (the last picture stays). Nothing here waits on the core:
// commands and property changes are sent with the asynchronous calls, the core's events are
// drained on the GUI thread when its wakeup callback posts a queued call, and the values the views
// read (position, length, pause, end, tracks, volume) are observed and kept here.
//
// Frames are drawn by the core's software renderer into an image of the size the video view asks
// for (by default a small one), letterboxed to the video's aspect and turned upright; `frameReady`
// says a new one is there.
class MpvMediaBackend final : public QObject, public MediaBackend {
    Q_OBJECT
public:
    explicit MpvMediaBackend(QObject* parent = nullptr);
    ~MpvMediaBackend() override;

    // The last frame drawn (null before the first one of the current item).
    QImage frame() const { return m_frame; }
    // The size, in device pixels, the frames are drawn at.
    void setFrameSize(const QSize& size);
    QSize frameSize() const { return m_frameSize; }
    // The position of the picture shown, in seconds; none before the first frame of the item.
    std::optional<double> lastFrameTime() const { return m_lastFrameTime; }
    bool isPaused() const { return m_paused; }
    bool isAtEnd() const { return m_endReached; }
    double volume() const { return m_volume; }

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
    // A new frame was drawn into `frame()`.
    void frameReady();

private:
    struct AudioTrack {
        qint64 id = 0;
        AudioOption option;
    };

    void drainEvents();
    void handleEvent(const mpv_event& event);
    void handlePropertyChange(const mpv_event& event);
    void handleReply(const mpv_event& event);
    // Draws the frame the core has ready; `shown`: the one it shows now, even when not new.
    void renderFrame(bool shown = false);
    void readTrackList(const mpv_node& node);
    void applyRotation(int degrees);
    void sendSeek(double target);
    void sendTrack(qint64 id);
    void setFlag(const char* name, bool value);
    void command(std::initializer_list<const char*> args, quint64 tag = 0);
    void reportStatus(Status status, const QString& error);
    void resetItemState();

    mpv_handle* m_mpv = nullptr;
    mpv_render_context* m_render = nullptr;
    std::atomic_bool m_drainPosted{false};
    std::atomic_bool m_renderPosted{false};

    Callbacks m_callbacks;
    bool m_hasItem = false;
    bool m_ready = false;
    bool m_fileLoaded = false;
    bool m_settled = false;
    bool m_aidChosen = false;
    // The playlist entry of the item asked for last (0 until the core names it) and the number of
    // loads still waiting for their reply: events of an item replaced since are not ours.
    qint64 m_entryId = 0;
    int m_loadsInFlight = 0;
    int m_readsInFlight = 0;
    quint64 m_loadGeneration = 0;

    double m_timePos = 0.0;
    double m_duration = 0.0;
    bool m_paused = true;
    bool m_endReached = false;
    double m_volume = 1.0;
    QList<AudioTrack> m_tracks;
    std::optional<qint64> m_aid;
    // A seek sent but not yet shown: the position reported until the core has landed.
    std::optional<double> m_seekTarget;
    int m_seeksInFlight = 0;
    int m_trackSetsInFlight = 0;

    int m_rotationQuarter = 0; // the quarter turns the filter applies now

    QSize m_frameSize{320, 180};
    QImage m_frame;
    std::optional<double> m_lastFrameTime;

    QHash<ObserverToken, QTimer*> m_observers;
    ObserverToken m_nextToken = 1;
};

} // namespace zelvora

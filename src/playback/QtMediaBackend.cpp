#include "playback/QtMediaBackend.h"

#include <QAudioOutput>
#include <QLocale>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

namespace zelvora {

QtMediaBackend::QtMediaBackend(QObject* parent)
    : QObject(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio(new QAudioOutput(this))
    , m_ownSink(new QVideoSink(this))
{
    m_player->setAudioOutput(m_audio);
    m_player->setVideoSink(m_ownSink);
    connectSink(m_ownSink);

    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (!m_hasItem)
            return;
        if (status == QMediaPlayer::LoadedMedia && !m_ready) {
            m_ready = true;
            if (m_callbacks.statusChanged)
                m_callbacks.statusChanged(Status::ReadyToPlay, {});
            // A stopped pipeline shows no picture: it is run (muted) to its first frame and held
            // there, so the video shows where it starts before the user presses play.
            if (m_hasItem && !m_hasFirstFrame && m_player->hasVideo() && m_player->playbackState() == QMediaPlayer::StoppedState)
                startSilently();
        } else if (status == QMediaPlayer::EndOfMedia) {
            // At its end the pipeline stops: it holds the last picture but shows nothing more
            // until it runs again. The next seek starts it (silently) and holds the new frame,
            // as it does for a video just opened.
            m_hasFirstFrame = false;
            if (m_callbacks.playedToEnd)
                m_callbacks.playedToEnd();
        } else if (status == QMediaPlayer::InvalidMedia && !m_ready) {
            if (m_callbacks.statusChanged)
                m_callbacks.statusChanged(Status::Failed, m_player->errorString());
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (!m_hasItem || error == QMediaPlayer::NoError)
            return;
        if (!m_ready) {
            if (m_callbacks.statusChanged)
                m_callbacks.statusChanged(Status::Failed, text);
        } else if (m_callbacks.failedToPlay) {
            m_callbacks.failedToPlay(text);
        }
    });
}

QtMediaBackend::~QtMediaBackend()
{
    m_callbacks = {};
    m_player->stop();
}

void QtMediaBackend::connectSink(QVideoSink* sink)
{
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_sink = sink;
    if (m_sink)
        connect(m_sink, &QVideoSink::videoFrameChanged, this, &QtMediaBackend::handleFrame);
}

void QtMediaBackend::setVideoOutput(QObject* output)
{
    m_player->setVideoOutput(output ? output : m_ownSink);
    connectSink(m_player->videoSink());
}

void QtMediaBackend::setVolume(double volume)
{
    m_audio->setVolume(static_cast<float>(std::clamp(std::isfinite(volume) ? volume : 1.0, 0.0, 1.0)));
}

double QtMediaBackend::volume() const
{
    return m_audio->volume();
}

void QtMediaBackend::handleFrame(const QVideoFrame& frame)
{
    if (!frame.isValid())
        return;
    if (frame.startTime() >= 0)
        m_lastFrameTime = static_cast<double>(frame.startTime()) / 1e6;
    if (!m_hasFirstFrame) {
        m_hasFirstFrame = true;
        // Not from inside the frame's delivery: the pipeline's streaming thread waits for it to
        // finish, and a flushing seek or a track switch made here would wait for that thread.
        QMetaObject::invokeMethod(this, [this] { applyPending(); }, Qt::QueuedConnection);
    }
    if (m_lastFrameTime)
        emit frameShown(*m_lastFrameTime);
}

void QtMediaBackend::startSilently()
{
    // A pipeline prerolling into pause can block for good on an audio track that is not the
    // first; playing (muted) up to the first frame and pausing there does not.
    m_startingSilently = true;
    m_audio->setMuted(true);
    m_player->play();
}

void QtMediaBackend::applyPending()
{
    if (!m_hasItem || !m_hasFirstFrame)
        return;
    if (m_startingSilently) {
        m_startingSilently = false;
        m_player->pause();
        m_audio->setMuted(false);
    }
    if (m_pendingTrack) {
        const int track = *m_pendingTrack;
        m_pendingTrack.reset();
        switchTrackWhileRunning(track);
        return;
    }
    if (m_pendingSeekMs) {
        const qint64 ms = *m_pendingSeekMs;
        m_pendingSeekMs.reset();
        m_player->setPosition(ms);
    }
}

void QtMediaBackend::switchTrackWhileRunning(int index)
{
    // A running pipeline that switches its audio track can no longer flush (a later seek waits
    // forever on the track switched off), so the switch is made stopped and the pipeline started
    // again at the same place and in the same state.
    const bool wasPlaying = m_player->playbackState() == QMediaPlayer::PlayingState;
    // A seek still waiting for its frame wins over where the pipeline stands now.
    const std::optional<qint64> position =
        m_pendingSeekMs ? m_pendingSeekMs : (m_hasFirstFrame ? std::optional<qint64>(m_player->position()) : std::nullopt);
    m_player->stop();
    m_player->setActiveAudioTrack(index);
    m_hasFirstFrame = false;
    m_pendingSeekMs = position;
    if (wasPlaying)
        m_player->play();
    else
        startSilently();
}

void QtMediaBackend::setCallbacks(Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

void QtMediaBackend::setSource(const QString& path)
{
    m_hasItem = true;
    m_ready = false;
    m_hasFirstFrame = false;
    m_pendingSeekMs.reset();
    m_pendingTrack.reset();
    m_startingSilently = false;
    m_audio->setMuted(false);
    m_lastFrameTime.reset();
    m_player->setSource(QUrl::fromLocalFile(path));
}

void QtMediaBackend::clearSource()
{
    m_hasItem = false;
    m_ready = false;
    m_hasFirstFrame = false;
    m_pendingSeekMs.reset();
    m_pendingTrack.reset();
    m_startingSilently = false;
    m_audio->setMuted(false);
    m_lastFrameTime.reset();
    m_player->stop();
    m_player->setSource(QUrl());
}

bool QtMediaBackend::hasItem() const
{
    return m_hasItem;
}

void QtMediaBackend::play()
{
    if (!m_hasItem)
        return;
    if (m_startingSilently) {
        m_startingSilently = false;
        m_audio->setMuted(false);
    }
    m_player->play();
}

void QtMediaBackend::pause()
{
    if (!m_hasItem)
        return;
    if (m_player->playbackState() == QMediaPlayer::StoppedState)
        return; // nothing plays; pausing a stopped pipeline would only preroll it
    if (m_startingSilently) {
        m_startingSilently = false;
        m_audio->setMuted(false);
    }
    m_player->pause();
}

double QtMediaBackend::currentTime() const
{
    return static_cast<double>(m_player->position()) / 1000.0;
}

double QtMediaBackend::duration() const
{
    return static_cast<double>(m_player->duration()) / 1000.0;
}

void QtMediaBackend::seek(double seconds)
{
    if (!m_hasItem || !std::isfinite(seconds))
        return;
    // Milliseconds are the player's unit; a day's worth bounds the conversion.
    const qint64 ms = std::llround(std::clamp(seconds, 0.0, 86400.0 * 1000.0) * 1000.0);
    if (!m_hasFirstFrame) {
        // Kept for the first frame; a stopped pipeline is started (silently) so that one comes.
        m_pendingSeekMs = ms;
        if (m_player->playbackState() == QMediaPlayer::StoppedState)
            startSilently();
        return;
    }
    m_player->setPosition(ms);
}

QList<MediaBackend::AudioOption> QtMediaBackend::audioOptions() const
{
    QList<AudioOption> options;
    const QList<QMediaMetaData> tracks = m_player->audioTracks();
    for (int i = 0; i < tracks.size(); ++i) {
        const QMediaMetaData& track = tracks[i];
        AudioOption option;
        option.displayName = track.stringValue(QMediaMetaData::Title);
        const QVariant language = track.value(QMediaMetaData::Language);
        if (language.isValid() && language.value<QLocale::Language>() != QLocale::AnyLanguage)
            option.language = QLocale(language.value<QLocale::Language>()).name().section(QLatin1Char('_'), 0, 0);
        if (option.displayName.isEmpty())
            option.displayName = option.language.isEmpty() ? QStringLiteral("Audio %1").arg(i + 1) : option.language;
        options.append(option);
    }
    return options;
}

void QtMediaBackend::selectAudioOption(int index)
{
    if (index == selectedAudioOption().value_or(-1))
        return;
    if (m_player->playbackState() == QMediaPlayer::StoppedState) {
        m_pendingTrack.reset();
        m_player->setActiveAudioTrack(index);
    } else if (!m_hasFirstFrame) {
        m_pendingTrack = index; // switched once the pipeline has settled on its first frame
    } else {
        switchTrackWhileRunning(index);
    }
}

std::optional<int> QtMediaBackend::selectedAudioOption() const
{
    if (m_pendingTrack)
        return m_pendingTrack;
    const int active = m_player->activeAudioTrack();
    if (active < 0)
        return std::nullopt;
    return active;
}

MediaBackend::ObserverToken QtMediaBackend::addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> report)
{
    const ObserverToken token = m_nextToken++;
    auto* timer = new QTimer(this);
    const double ms = std::isfinite(intervalSeconds) ? std::clamp(intervalSeconds * 1000.0, 10.0, 60000.0) : 100.0;
    timer->setInterval(static_cast<int>(std::lround(ms)));
    connect(timer, &QTimer::timeout, this, [this, report = std::move(report)] { report(currentTime()); });
    timer->start();
    m_observers.insert(token, timer);
    return token;
}

void QtMediaBackend::removeTimeObserver(ObserverToken token)
{
    if (QTimer* timer = m_observers.take(token)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace zelvora

#include "playback/MpvMediaBackend.h"

#include "platform/Log.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zelvora {

namespace {

// What a reply answers: the kind in the top byte, the load it belongs to below.
enum ReplyKind : quint64 {
    kNoReply = 0,
    kLoadReply = 1,
    kSeekReply = 2,
    kReadDurationReply = 3,
    kReadTracksReply = 4,
    kSetTrackReply = 5,
    kSetVolumeReply = 6,
};

constexpr quint64 replyTag(ReplyKind kind, quint64 generation)
{
    return (static_cast<quint64>(kind) << 56) | (generation & ((quint64(1) << 56) - 1));
}

constexpr ReplyKind replyKind(quint64 tag)
{
    return static_cast<ReplyKind>(tag >> 56);
}

constexpr quint64 replyGeneration(quint64 tag)
{
    return tag & ((quint64(1) << 56) - 1);
}

// The properties observed, by the reply number the core sends their changes with.
enum Observed : quint64 {
    kTimePos = 1,
    kDuration,
    kPause,
    kEofReached,
    kTrackList,
    kAid,
    kVolume,
};

const mpv_node* mapValue(const mpv_node& map, const char* key)
{
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i)
        if (std::strcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    return nullptr;
}

QString stringValue(const mpv_node& map, const char* key)
{
    const mpv_node* value = mapValue(map, key);
    return value && value->format == MPV_FORMAT_STRING ? QString::fromUtf8(value->u.string) : QString();
}

// A language as the rest of the application names it (a two-letter code where there is one);
// empty when the track names none or one that is not a language.
QString languageCode(const QString& tag)
{
    if (tag.isEmpty())
        return {};
    const QLocale::Language language = QLocale::codeToLanguage(tag, QLocale::AnyLanguageCode);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return {};
    return QLocale(language).name().section(QLatin1Char('_'), 0, 0);
}

// The frame image's rows are 64-byte aligned, as the software renderer works fastest with.
struct AlignedBuffer {
    static void release(void* data) { std::free(data); }
};

QImage alignedImage(const QSize& size)
{
    const qsizetype stride = ((qsizetype(size.width()) * 4 + 63) / 64) * 64;
    void* data = std::aligned_alloc(64, static_cast<size_t>(stride * size.height()));
    if (!data)
        return {};
    QImage image(static_cast<uchar*>(data), size.width(), size.height(), stride, QImage::Format_RGB32,
                 &AlignedBuffer::release, data);
    image.fill(Qt::black);
    return image;
}

} // namespace

MpvMediaBackend::MpvMediaBackend(QObject* parent)
    : QObject(parent)
{
    m_mpv = mpv_create();
    if (!m_mpv) {
        logLine(formatLogLine(LogKind::Failure, QStringLiteral("The video player could not be created")));
        return;
    }
    // No user configuration, scripts, on-screen display or key bindings: the application is the
    // only one that drives this player. A file opens paused on its first frame, the end keeps the
    // last picture, and every seek lands on the exact frame asked for.
    static const char* const kOptions[][2] = {
        {"config", "no"},
        {"terminal", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"osd-level", "0"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"idle", "yes"},
        {"vo", "libmpv"},
        {"hwdec", "no"},
        {"keep-open", "yes"},
        {"hr-seek", "yes"},
        {"pause", "yes"},
        {"sid", "no"},
        // The software renderer cannot turn a picture itself (it stops the process on a video
        // tagged as rotated): the core is told to leave the tag alone, and a filter turns the
        // picture instead (see applyRotation).
        {"video-rotate", "no"},
        {"audio-client-name", "Zelvora"},
        // Without a sound device the video still plays (and its time runs) on a silent output.
        {"audio-fallback-to-null", "yes"},
    };
    for (const auto& option : kOptions)
        mpv_set_option_string(m_mpv, option[0], option[1]);
    if (mpv_initialize(m_mpv) < 0) {
        logLine(formatLogLine(LogKind::Failure, QStringLiteral("The video player could not be started")));
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return;
    }
    mpv_request_log_messages(m_mpv, "error");
    mpv_observe_property(m_mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kTrackList, "track-list", MPV_FORMAT_NODE);
    mpv_observe_property(m_mpv, kAid, "aid", MPV_FORMAT_INT64);
    mpv_observe_property(m_mpv, kVolume, "volume", MPV_FORMAT_DOUBLE);

    char softwareApi[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, softwareApi},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, m_mpv, params) < 0) {
        logLine(formatLogLine(LogKind::Failure, QStringLiteral("The video player cannot draw frames")));
        m_render = nullptr;
    }

    // The core calls these from its own threads: each posts one queued call to this object (the
    // flag keeps a burst of wake-ups to one), and the work is done on the GUI thread.
    if (m_render) {
        mpv_render_context_set_update_callback(m_render, [](void* context) {
            auto* self = static_cast<MpvMediaBackend*>(context);
            if (!self->m_renderPosted.exchange(true))
                QMetaObject::invokeMethod(self, [self] {
                    self->m_renderPosted = false;
                    self->renderFrame();
                }, Qt::QueuedConnection);
        }, this);
    }
    mpv_set_wakeup_callback(m_mpv, [](void* context) {
        auto* self = static_cast<MpvMediaBackend*>(context);
        if (!self->m_drainPosted.exchange(true))
            QMetaObject::invokeMethod(self, [self] {
                self->m_drainPosted = false;
                self->drainEvents();
            }, Qt::QueuedConnection);
    }, this);
}

MpvMediaBackend::~MpvMediaBackend()
{
    m_callbacks = {};
    if (!m_mpv)
        return;
    // The callbacks are taken away under the core's own locks, so none runs past this point; the
    // calls they may have posted go with this object.
    if (m_render) {
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
    }
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    mpv_terminate_destroy(m_mpv);
}

void MpvMediaBackend::setCallbacks(Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

void MpvMediaBackend::resetItemState()
{
    m_ready = false;
    m_fileLoaded = false;
    m_settled = false;
    m_aidChosen = false;
    m_entryId = 0;
    m_readsInFlight = 0;
    m_timePos = 0.0;
    m_duration = 0.0;
    m_endReached = false;
    m_tracks.clear();
    m_aid.reset();
    m_seekTarget.reset();
    m_frame = QImage();
    m_lastFrameTime.reset();
}

void MpvMediaBackend::setSource(const QString& path)
{
    if (!m_mpv)
        return;
    resetItemState();
    m_hasItem = true;
    ++m_loadGeneration;
    ++m_loadsInFlight;
    m_paused = true;
    setFlag("pause", true);
    // An absolute path, so nothing in the name reads as an option or a protocol.
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    command({"loadfile", file.constData(), "replace"}, replyTag(kLoadReply, m_loadGeneration));
}

void MpvMediaBackend::clearSource()
{
    if (!m_mpv)
        return;
    resetItemState();
    m_hasItem = false;
    ++m_loadGeneration;
    command({"stop"});
    emit frameReady();
}

bool MpvMediaBackend::hasItem() const
{
    return m_hasItem;
}

void MpvMediaBackend::play()
{
    if (!m_mpv || !m_hasItem)
        return;
    // At its end the item starts over, as a player's play button does there.
    if (m_endReached) {
        m_endReached = false;
        seek(0.0);
    }
    m_paused = false;
    setFlag("pause", false);
}

void MpvMediaBackend::pause()
{
    if (!m_mpv || !m_hasItem)
        return;
    m_paused = true;
    setFlag("pause", true);
}

void MpvMediaBackend::setVolume(double volume)
{
    m_volume = std::clamp(std::isfinite(volume) ? volume : 1.0, 0.0, 1.0);
    if (!m_mpv)
        return;
    double percent = m_volume * 100.0;
    mpv_set_property_async(m_mpv, replyTag(kSetVolumeReply, 0), "volume", MPV_FORMAT_DOUBLE, &percent);
}

double MpvMediaBackend::currentTime() const
{
    return m_seekTarget.value_or(m_timePos);
}

double MpvMediaBackend::duration() const
{
    return m_duration;
}

void MpvMediaBackend::seek(double seconds)
{
    if (!m_mpv || !m_hasItem || !std::isfinite(seconds))
        return;
    // A day's worth bounds the target.
    const double target = std::clamp(seconds, 0.0, 86400.0 * 1000.0);
    m_seekTarget = target;
    m_endReached = false;
    // The core takes seeks only once the item is open and has shown its first frame: one asked
    // for before is made then.
    if (m_settled)
        sendSeek(target);
}

void MpvMediaBackend::sendSeek(double target)
{
    ++m_seeksInFlight;
    const QByteArray where = QByteArray::number(target, 'f', 6);
    command({"seek", where.constData(), "absolute+exact"}, replyTag(kSeekReply, m_loadGeneration));
}

QList<MediaBackend::AudioOption> MpvMediaBackend::audioOptions() const
{
    QList<AudioOption> options;
    options.reserve(m_tracks.size());
    for (const AudioTrack& track : m_tracks)
        options.append(track.option);
    return options;
}

void MpvMediaBackend::selectAudioOption(int index)
{
    if (!m_mpv || !m_hasItem || index < 0 || (!m_tracks.isEmpty() && index >= m_tracks.size()))
        return;
    // The core numbers an item's audio tracks from 1 in their order.
    qint64 id = m_tracks.isEmpty() ? index + 1 : m_tracks[index].id;
    if (m_aid == id)
        return;
    m_aid = id;
    m_aidChosen = true;
    // Like a seek, a choice made while the item opens is sent once it shows its first frame.
    if (m_settled)
        sendTrack(id);
}

void MpvMediaBackend::sendTrack(qint64 id)
{
    int64_t value = id;
    ++m_trackSetsInFlight;
    mpv_set_property_async(m_mpv, replyTag(kSetTrackReply, m_loadGeneration), "aid", MPV_FORMAT_INT64, &value);
}

std::optional<int> MpvMediaBackend::selectedAudioOption() const
{
    if (!m_aid)
        return std::nullopt;
    if (m_tracks.isEmpty())
        return static_cast<int>(*m_aid - 1);
    for (int i = 0; i < m_tracks.size(); ++i)
        if (m_tracks[i].id == *m_aid)
            return i;
    return std::nullopt;
}

MediaBackend::ObserverToken MpvMediaBackend::addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> report)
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

void MpvMediaBackend::removeTimeObserver(ObserverToken token)
{
    if (QTimer* timer = m_observers.take(token)) {
        timer->stop();
        timer->deleteLater();
    }
}

void MpvMediaBackend::setFrameSize(const QSize& size)
{
    const QSize bounded = size.boundedTo(QSize(8192, 8192)).expandedTo(QSize(2, 2));
    if (bounded == m_frameSize)
        return;
    m_frameSize = bounded;
    // The picture on hold is drawn again at the new size.
    if (!m_frame.isNull())
        renderFrame(true);
}

void MpvMediaBackend::setFlag(const char* name, bool value)
{
    int flag = value ? 1 : 0;
    mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}

void MpvMediaBackend::command(std::initializer_list<const char*> args, quint64 tag)
{
    std::vector<const char*> list(args);
    list.push_back(nullptr);
    mpv_command_async(m_mpv, tag, list.data());
}

void MpvMediaBackend::reportStatus(Status status, const QString& error)
{
    if (m_callbacks.statusChanged)
        m_callbacks.statusChanged(status, error);
}

void MpvMediaBackend::drainEvents()
{
    if (!m_mpv)
        return;
    // Never waits: only what the core has already queued is taken. A callback may replace or
    // clear the item; the events after it are judged against the new state.
    QPointer<MpvMediaBackend> self(this);
    for (int i = 0; i < 1000 && self; ++i) {
        mpv_event* event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            return;
        handleEvent(*event);
    }
    // A long burst goes on from a later turn, so the GUI thread is not held by it.
    if (self && !m_drainPosted.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            m_drainPosted = false;
            drainEvents();
        }, Qt::QueuedConnection);
}

void MpvMediaBackend::handleEvent(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event);
        break;
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
        handleReply(event);
        break;
    case MPV_EVENT_START_FILE: {
        if (!m_hasItem || m_loadsInFlight > 0)
            break;
        const auto* start = static_cast<const mpv_event_start_file*>(event.data);
        if (m_entryId == 0 && start)
            m_entryId = start->playlist_entry_id;
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (!m_hasItem || m_loadsInFlight > 0 || m_ready || m_readsInFlight > 0)
            break;
        m_fileLoaded = true;
        // Length and tracks are read now, so both are known when the item is reported ready.
        m_readsInFlight = 2;
        mpv_get_property_async(m_mpv, replyTag(kReadDurationReply, m_loadGeneration), "duration", MPV_FORMAT_DOUBLE);
        mpv_get_property_async(m_mpv, replyTag(kReadTracksReply, m_loadGeneration), "track-list", MPV_FORMAT_NODE);
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        if (!end || !m_hasItem || m_loadsInFlight > 0 || (m_entryId != 0 && end->playlist_entry_id != m_entryId))
            break;
        if (end->reason != MPV_END_FILE_REASON_ERROR)
            break;
        const QString error = QString::fromUtf8(mpv_error_string(end->error));
        if (!m_ready) {
            m_hasItem = false;
            m_readsInFlight = 0;
            reportStatus(Status::Failed, error);
        } else if (m_callbacks.failedToPlay) {
            m_callbacks.failedToPlay(error);
        }
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        // The core has shown the frame it landed on. Drawn here too: a frame not taken in time
        // (a busy GUI thread) is one the core moves on from without another call.
        if (m_hasItem && m_fileLoaded)
            renderFrame(true);
        if (m_hasItem && m_fileLoaded && !m_settled) {
            // The first frame is up: a track switch or seek asked for while the item opened goes
            // now. (A switch sent while the core still opens the item, with a seek after it, can
            // leave the video at its end.)
            m_settled = true;
            if (m_aid && m_aidChosen)
                sendTrack(*m_aid);
            if (m_seekTarget)
                sendSeek(*m_seekTarget);
            break;
        }
        // The core has landed: the position it reports is the picture's again.
        if (m_seeksInFlight == 0 && m_seekTarget) {
            m_seekTarget.reset();
            if (!m_frame.isNull())
                m_lastFrameTime = m_timePos;
        }
        break;
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event.data);
        // A sound output that cannot open is expected (the silent one takes over): not logged.
        if (message && m_hasItem && std::strncmp(message->prefix, "ao", 2) != 0)
            logLine(formatLogLine(LogKind::Warning, QStringLiteral("[PLAYER] %1: %2")
                                                        .arg(QString::fromUtf8(message->prefix),
                                                             QString::fromUtf8(message->text).trimmed())));
        break;
    }
    default:
        break;
    }
}

void MpvMediaBackend::handleReply(const mpv_event& event)
{
    const ReplyKind kind = replyKind(event.reply_userdata);
    const bool current = replyGeneration(event.reply_userdata) == m_loadGeneration;
    switch (kind) {
    case kLoadReply:
        m_loadsInFlight = std::max(0, m_loadsInFlight - 1);
        if (current && event.event_id == MPV_EVENT_COMMAND_REPLY && event.data) {
            const auto* reply = static_cast<const mpv_event_command*>(event.data);
            if (const mpv_node* id = mapValue(reply->result, "playlist_entry_id"); id && id->format == MPV_FORMAT_INT64)
                m_entryId = id->u.int64;
        }
        if (current && event.error < 0 && m_hasItem && !m_ready) {
            m_hasItem = false;
            reportStatus(Status::Failed, QString::fromUtf8(mpv_error_string(event.error)));
        }
        break;
    case kSeekReply:
        m_seeksInFlight = std::max(0, m_seeksInFlight - 1);
        // A seek the core refused lands nowhere: the position is the core's again.
        if (event.error < 0 && m_seeksInFlight == 0)
            m_seekTarget.reset();
        break;
    case kSetTrackReply:
        m_trackSetsInFlight = std::max(0, m_trackSetsInFlight - 1);
        break;
    case kReadDurationReply:
    case kReadTracksReply: {
        if (!current || !m_hasItem || m_readsInFlight == 0)
            break;
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        if (event.error >= 0 && property) {
            if (kind == kReadDurationReply && property->format == MPV_FORMAT_DOUBLE)
                m_duration = *static_cast<const double*>(property->data);
            else if (kind == kReadTracksReply && property->format == MPV_FORMAT_NODE)
                readTrackList(*static_cast<const mpv_node*>(property->data));
        }
        if (--m_readsInFlight == 0 && !m_ready) {
            m_ready = true;
            reportStatus(Status::ReadyToPlay, {});
        }
        break;
    }
    default:
        break;
    }
}

void MpvMediaBackend::handlePropertyChange(const mpv_event& event)
{
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    if (!property)
        return;
    const bool hasDouble = property->format == MPV_FORMAT_DOUBLE;
    const bool hasFlag = property->format == MPV_FORMAT_FLAG;
    switch (event.reply_userdata) {
    case kTimePos:
        if (!m_hasItem)
            break;
        m_timePos = hasDouble ? *static_cast<const double*>(property->data) : 0.0;
        if (!m_seekTarget && !m_frame.isNull())
            m_lastFrameTime = m_timePos;
        break;
    case kDuration:
        if (m_hasItem && m_ready && hasDouble)
            m_duration = *static_cast<const double*>(property->data);
        break;
    case kPause:
        if (hasFlag)
            m_paused = *static_cast<const int*>(property->data) != 0;
        break;
    case kEofReached: {
        const bool reached = hasFlag && *static_cast<const int*>(property->data) != 0;
        if (!m_hasItem || !m_ready)
            break;
        if (reached && !m_endReached && !m_seekTarget) {
            // The core holds the last picture there but would go on from the next seek: it is
            // paused, so a seek after the end shows its frame and waits for play.
            m_endReached = true;
            m_paused = true;
            setFlag("pause", true);
            if (m_callbacks.playedToEnd)
                m_callbacks.playedToEnd();
        } else if (!reached) {
            m_endReached = false;
        }
        break;
    }
    case kTrackList:
        if (m_hasItem && m_ready && property->format == MPV_FORMAT_NODE)
            readTrackList(*static_cast<const mpv_node*>(property->data));
        break;
    case kAid:
        // What the core plays now; the choice just sent stands until the core has taken it.
        if (m_hasItem && m_ready && m_trackSetsInFlight == 0 && property->format == MPV_FORMAT_INT64)
            m_aid = *static_cast<const int64_t*>(property->data);
        break;
    case kVolume:
        break; // set from here only: the value kept is the one asked for
    default:
        break;
    }
}

void MpvMediaBackend::readTrackList(const mpv_node& node)
{
    if (node.format != MPV_FORMAT_NODE_ARRAY || !node.u.list)
        return;
    QList<AudioTrack> tracks;
    std::optional<qint64> selected;
    int rotation = 0;
    for (int i = 0; i < node.u.list->num; ++i) {
        const mpv_node& entry = node.u.list->values[i];
        const QString type = stringValue(entry, "type");
        if (type == QLatin1String("video")) {
            const mpv_node* chosen = mapValue(entry, "selected");
            const mpv_node* degrees = mapValue(entry, "demux-rotation");
            if (chosen && chosen->format == MPV_FORMAT_FLAG && chosen->u.flag && degrees && degrees->format == MPV_FORMAT_INT64)
                rotation = static_cast<int>(((degrees->u.int64 % 360) + 360) % 360);
        }
        if (type != QLatin1String("audio"))
            continue;
        const mpv_node* id = mapValue(entry, "id");
        if (!id || id->format != MPV_FORMAT_INT64)
            continue;
        AudioTrack track;
        track.id = id->u.int64;
        track.option.language = languageCode(stringValue(entry, "lang"));
        track.option.displayName = stringValue(entry, "title");
        if (track.option.displayName.isEmpty())
            track.option.displayName = track.option.language.isEmpty()
                                           ? QStringLiteral("Audio %1").arg(tracks.size() + 1)
                                           : track.option.language;
        if (const mpv_node* isSelected = mapValue(entry, "selected");
            isSelected && isSelected->format == MPV_FORMAT_FLAG && isSelected->u.flag)
            selected = track.id;
        tracks.append(track);
    }
    m_tracks = tracks;
    if (!m_aid && selected && m_trackSetsInFlight == 0)
        m_aid = selected;
    applyRotation(rotation);
}

void MpvMediaBackend::applyRotation(int degrees)
{
    // The tag gives the clockwise turn that shows the picture upright.
    const int quarter = (degrees + 45) % 360 / 90;
    if (quarter == m_rotationQuarter)
        return;
    m_rotationQuarter = quarter;
    static const char* const kFilters[] = {"", "lavfi=[transpose=clock]", "lavfi=[hflip,vflip]", "lavfi=[transpose=cclock]"};
    const char* filter = kFilters[quarter];
    mpv_set_property_async(m_mpv, 0, "vf", MPV_FORMAT_STRING, &filter);
}

void MpvMediaBackend::renderFrame(bool shown)
{
    if (!m_render)
        return;
    const uint64_t flags = mpv_render_context_update(m_render);
    const bool newFrame = (flags & MPV_RENDER_UPDATE_FRAME) != 0;
    if (!newFrame && !shown && m_frame.isNull())
        return;
    if (!m_hasItem)
        return;
    // Drawn into the image kept when no one else holds it (a copy would not be aligned).
    if (m_frame.size() != m_frameSize || !m_frame.isDetached())
        m_frame = alignedImage(m_frameSize);
    if (m_frame.isNull())
        return;
    QImage& image = m_frame;
    int size[2] = {image.width(), image.height()};
    char format[] = "bgr0"; // QImage::Format_RGB32 in memory on a little-endian machine
    size_t stride = static_cast<size_t>(image.bytesPerLine());
    int noWait = 0; // draw now, never hold the GUI thread until the frame's time
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &noWait},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(m_render, params) < 0)
        return;
    if (!m_seekTarget)
        m_lastFrameTime = m_timePos;
    emit frameReady();
}

} // namespace zelvora

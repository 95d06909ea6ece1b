/*
 * Test double of the media backend: each command from the code under test is appended to a public
 * list or counter, the times and audio options it reports come from public fields the test sets,
 * and the driving methods call the stored callbacks or periodic observers as if playback events
 * had happened.
 */
#pragma once

#include "playback/MediaBackend.h"

#include <QList>
#include <QMap>
#include <QStringList>

namespace zelvora::testing {

// A player the test drives: it records what it was asked to do, reports the status and times the
// test gives it, and takes (or refuses) audio-track choices.
class FakeMediaBackend final : public MediaBackend {
public:
    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    // A new source clears any chosen audio option, while clearSource appends an empty string to
    // sources and keeps the choice.
    void setSource(const QString& path) override
    {
        sources << path;
        m_hasItem = true;
        m_selected.reset();
    }
    void clearSource() override
    {
        sources << QString();
        m_hasItem = false;
    }
    bool hasItem() const override { return m_hasItem; }
    void play() override { ++playCalls; }
    void pause() override { ++pauseCalls; }
    void setVolume(double volume) override { volumes << volume; }
    double currentTime() const override { return position; }
    double duration() const override { return itemDuration; }
    void seek(double seconds) override { seeks << seconds; }
    QList<AudioOption> audioOptions() const override { return options; }
    void selectAudioOption(int index) override
    {
        selectCalls << index;
        if (takesSelection)
            m_selected = index;
    }
    std::optional<int> selectedAudioOption() const override { return m_selected; }
    ObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> report) override
    {
        observerInterval = intervalSeconds;
        // Tokens start at 1 and increase with each observer added, so none is reused.
        const ObserverToken token = m_next++;
        m_observers.insert(token, std::move(report));
        return token;
    }
    void removeTimeObserver(ObserverToken token) override
    {
        removedObservers << token;
        m_observers.remove(token);
    }

    // --- Driving it
    void reportStatus(Status status, const QString& error = {})
    {
        // Without a status callback the report is dropped.
        if (m_callbacks.statusChanged)
            m_callbacks.statusChanged(status, error);
    }
    void failToPlay(const QString& error = {})
    {
        if (m_callbacks.failedToPlay)
            m_callbacks.failedToPlay(error);
    }
    void playToEnd()
    {
        // The position jumps to the duration before the callback runs, so the callback reads the
        // end time.
        position = itemDuration;
        if (m_callbacks.playedToEnd)
            m_callbacks.playedToEnd();
    }
    // One report of every periodic observer at this position.
    void tick(double seconds)
    {
        position = seconds;
        // Iterates over a copy so an observer may remove itself or others during the report
        // without disturbing the loop.
        const auto observers = m_observers;
        for (const auto& report : observers)
            report(seconds);
    }
    int observerCount() const { return static_cast<int>(m_observers.size()); }
    void setSelected(std::optional<int> index) { m_selected = index; }

    QStringList sources;
    QList<double> seeks;
    QList<double> volumes;
    QList<int> selectCalls;
    QList<ObserverToken> removedObservers;
    QList<AudioOption> options;
    bool takesSelection = true;
    double position = 0.0;
    double itemDuration = 0.0;
    double observerInterval = 0.0;
    int playCalls = 0;
    int pauseCalls = 0;

private:
    Callbacks m_callbacks;
    bool m_hasItem = false;
    std::optional<int> m_selected;
    QMap<ObserverToken, std::function<void(double)>> m_observers;
    ObserverToken m_next = 1;
};

} // namespace zelvora::testing

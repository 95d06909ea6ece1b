#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace zelvora {

class VolumeSlider;

// A control bar for a video: elapsed and total time, skip back, play or pause, skip forward, a
// volume button with its pop-up slider, the "Tracks" button and a full-screen button. It keeps no
// state of its own: the host sets what it shows and answers the presses.
class VideoControlsView : public QWidget {
    Q_OBJECT
public:
    explicit VideoControlsView(QWidget* parent = nullptr);

    // Seconds as "mm:ss", or "h:mm:ss" from an hour on (the fraction is dropped).
    static QString formatTime(double seconds);
    // The symbol for a volume from 0 to 1.
    static QString volumeIconName(double volume);

    // What the host's state says.
    void setPlaying(bool playing);
    void setVolume(double volume);
    void setShowVolumeSlider(bool show, bool animated = true);
    void setShowAudioTrackMenu(bool show);
    void setTimes(double currentTime, double duration);

    QString timeText() const;
    QToolButton* playPauseButton() const { return m_playPause; }
    QToolButton* skipBackwardButton() const { return m_skipBackward; }
    QToolButton* skipForwardButton() const { return m_skipForward; }
    QToolButton* volumeButton() const { return m_volumeButton; }
    QToolButton* tracksButton() const { return m_tracksButton; }
    QToolButton* fullScreenButton() const { return m_fullScreen; }
    VolumeSlider* volumeSlider() const { return m_volumeSlider; }

signals:
    void playPauseClicked();
    void skipBackwardClicked();
    void skipForwardClicked();
    void audioTrackButtonClicked();
    // The volume button asks the host to flip whether the slider shows.
    void showVolumeSliderRequested(bool show);
    void volumeEdited(double volume);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void placeVolumeSlider();
    static void setSymbol(QToolButton* button, const QString& symbol);

    QLabel* m_time = nullptr;
    QToolButton* m_skipBackward = nullptr;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_skipForward = nullptr;
    QToolButton* m_volumeButton = nullptr;
    QToolButton* m_tracksButton = nullptr;
    QToolButton* m_fullScreen = nullptr;
    VolumeSlider* m_volumeSlider = nullptr;
    bool m_showVolumeSlider = false;
};

} // namespace zelvora

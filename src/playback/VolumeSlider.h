#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QSlider;

namespace zelvora {

// The pop-up vertical volume slider: present only while its host says so; writes the volume
// through volumeEdited in steps of 0.01 between 0 and 1.
class VolumeSlider : public QWidget {
    Q_OBJECT
public:
    explicit VolumeSlider(QWidget* parent = nullptr);

    void setVolume(double volume);
    double volume() const;
    // Fades in or out (ease-in-out); without animation it appears or goes at once. Once faded
    // out it is hidden, not merely transparent.
    void setSliderVisible(bool visible, bool animated = true);
    QSlider* slider() const { return m_slider; }

signals:
    void volumeEdited(double volume);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSlider* m_slider = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    bool m_wanted = false;
};

} // namespace zelvora

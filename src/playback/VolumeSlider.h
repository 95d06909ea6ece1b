#pragma once

#include <QWidget>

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
    void setSliderVisible(bool visible);
    QSlider* slider() const { return m_slider; }

signals:
    void volumeEdited(double volume);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSlider* m_slider = nullptr;
};

} // namespace zelvora

/*
 * A small pop-up panel holding a vertical 0–100 slider that reports edits as a 0–1 volume and
 * fades in and out through an opacity effect. The host pushes the current volume in with
 * setVolume, which stays silent, and user moves come back out through volumeEdited.
 * setSliderVisible records the wanted state in m_wanted and drives the 200 ms fade, and when a
 * fade-out ends the panel hides and its opacity goes back to full.
 */
#include "playback/VolumeSlider.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace zelvora {

VolumeSlider::VolumeSlider(QWidget* parent)
    : QWidget(parent)
    , m_slider(new QSlider(Qt::Vertical, this))
{
    m_slider->setRange(0, 100); // hundredths
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    m_slider->setFixedSize(20, 100);
    m_slider->setToolTip(tr("Volume"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 8);
    layout->addWidget(m_slider, 0, Qt::AlignCenter);
    // No translucent window of its own: it may be a native window over a video surface, where an
    // alpha window shows nothing without a compositor. What it leaves unpainted shows its host.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { emit volumeEdited(value / 100.0); });
    // The opacity effect, not window transparency, is what the fade animates.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(200);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    // m_wanted is checked because a fade-out may be reversed; only a fade that still ends hidden
    // hides the panel, and opacity returns to 1 so the next unanimated show is opaque.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_wanted) {
            hide();
            m_opacity->setOpacity(1.0);
        }
    });
    hide();
}

void VolumeSlider::setVolume(double volume)
{
    // NaN or infinite input shows as full volume; for example 0.456 becomes 46 and 1.7 becomes
    // 100.
    const double clamped = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    const int value = static_cast<int>(std::lround(clamped * 100.0));
    if (value == m_slider->value())
        return;
    // Blocked so that showing the host's volume does not echo back as a user edit through
    // volumeEdited.
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(value);
}

double VolumeSlider::volume() const
{
    return m_slider->value() / 100.0;
}

void VolumeSlider::setSliderVisible(bool visible, bool animated)
{
    m_wanted = visible;
    // Stopped first so that an earlier fade stops writing opacity before the new state is set.
    m_fade->stop();
    if (visible) {
        if (!isVisible())
            m_opacity->setOpacity(animated ? 0.0 : 1.0);
        show();
        raise();
    } else if (!animated || !isVisible()) {
        hide();
        m_opacity->setOpacity(1.0);
        return;
    }
    const double target = visible ? 1.0 : 0.0;
    if (!animated || m_opacity->opacity() == target) {
        m_opacity->setOpacity(target);
        if (!visible)
            hide();
        return;
    }
    // The fade starts from the current opacity, so a reversal partway through carries on from
    // where the previous fade stopped.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(target);
    m_fade->start();
}

// The rounded translucent gray backing is the only thing painted; the slider draws itself on top
// of it.
void VolumeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background(Qt::gray);
    background.setAlphaF(0.6f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, background);
}

} // namespace zelvora

#include "playback/VideoSurfaceView.h"

#include "playback/MpvMediaBackend.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zelvora {

VideoSurfaceView::VideoSurfaceView(QWidget* parent)
    : QWidget(parent)
{
    // Every pixel is painted here: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoSurfaceView::setBackend(MpvMediaBackend* backend)
{
    if (m_backend == backend)
        return;
    if (m_backend)
        disconnect(m_backend, nullptr, this, nullptr);
    m_backend = backend;
    if (m_backend) {
        connect(m_backend, &MpvMediaBackend::frameReady, this, qOverload<>(&QWidget::update));
        askForFrameSize();
    }
    update();
}

void VideoSurfaceView::askForFrameSize()
{
    if (!m_backend)
        return;
    const qreal ratio = devicePixelRatioF();
    m_backend->setFrameSize(QSize(std::lround(width() * ratio), std::lround(height() * ratio)));
}

void VideoSurfaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    askForFrameSize();
}

void VideoSurfaceView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (!m_backend)
        return;
    const QImage frame = m_backend->frame();
    if (frame.isNull())
        return;
    // The frame is drawn at this view's size; while a new size is on its way it is stretched.
    painter.drawImage(rect(), frame);
}

} // namespace zelvora

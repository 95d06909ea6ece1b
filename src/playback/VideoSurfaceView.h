#pragma once

#include "playback/MpvMediaBackend.h"

#include <QPointer>
#include <QWidget>

namespace zelvora {

// Where the video shows: the player's frames, drawn at this view's size (in device pixels) with
// the picture fitted to it at its own aspect and black around it. Black while no frame is there.
class VideoSurfaceView : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurfaceView(QWidget* parent = nullptr);

    // The player whose frames show here (none: black).
    void setBackend(MpvMediaBackend* backend);
    MpvMediaBackend* backend() const { return m_backend; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void askForFrameSize();

    QPointer<MpvMediaBackend> m_backend;
};

} // namespace zelvora

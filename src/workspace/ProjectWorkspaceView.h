#pragma once

#include "workspace/WorkspaceHooks.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QVideoWidget;

namespace zelvora {

class ResizableDividerView;
class TranscriptPanelView;
class VideoControlsView;
class VideoPlayerViewModel;

// The open-project workspace: the video (with its hover control bar and a placeholder while no
// video is loaded) above the tabbed transcript panel, with the draggable divider between them and
// the space bar toggling playback. On first appearance it opens the project named by its folder:
// a missing video file is reported in an alert and the workspace returns to the projects page.
class ProjectWorkspaceView : public QWidget {
    Q_OBJECT
public:
    ProjectWorkspaceView(const QString& projectFolderName, WorkspaceHooks hooks, QWidget* parent = nullptr);
    ~ProjectWorkspaceView() override;

    QString projectFolderName() const { return m_projectName; }
    VideoPlayerViewModel* videoModel() const { return m_model.get(); }
    TranscriptPanelView* panel() const { return m_panel; }
    ResizableDividerView* divider() const { return m_divider; }
    VideoControlsView* controls() const { return m_controls; }
    QWidget* videoRegion() const { return m_videoRegion; }
    double dividerPosition() const { return m_dividerPosition; }
    void setDividerPosition(double position);
    bool isViewActive() const { return m_isViewActive; }

    // The control-bar actions (the space bar runs the first).
    void togglePlayPause();
    void skipBackward();
    void skipForward();
    void handleAudioTrackButtonClick();
    // Follows the app's navigation: active exactly while the workspace is the page on display.
    void setViewActive(bool active);

signals:
    void projectOpened(const QString& projectName);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadProjectOnAppear();
    void relayout();
    void refreshVideoRegion();

    QString m_projectName;
    WorkspaceHooks m_hooks;
    std::unique_ptr<VideoPlayerViewModel> m_model;
    double m_dividerPosition = 300.0;
    bool m_isViewActive = true;
    bool m_appeared = false;
    QWidget* m_videoRegion = nullptr;
    QVideoWidget* m_video = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderText = nullptr;
    VideoControlsView* m_controls = nullptr;
    ResizableDividerView* m_divider = nullptr;
    TranscriptPanelView* m_panel = nullptr;
};

} // namespace zelvora

#pragma once

#include "workspace/WorkspaceHooks.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QKeyEvent;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QPushButton;

namespace zelvora {

class AppNavigationState;
class KeyEventHandler;
class ResizableDividerView;
class TranscriptPanelView;
class VideoControlsView;
class VideoSurfaceView;
class VideoPlayerViewModel;

// The open-project workspace: the video (with its hover control bar and a placeholder while no
// video is loaded) above the tabbed transcript panel, with the draggable divider between them and
// the space bar toggling playback. On first appearance it opens the project named by its folder:
// when its video file is missing the workspace returns to the projects page on the next turn.
//
// The video surface draws the player's frames itself; the control bar, its volume slider and the
// placeholder lie over it as ordinary child widgets. The pointer is followed at the application's
// level, so the bar shows wherever over the video area the pointer is.
class ProjectWorkspaceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int controlsFadeMs = 200;

    ProjectWorkspaceView(const QString& projectFolderName, WorkspaceHooks hooks, QWidget* parent = nullptr);
    ~ProjectWorkspaceView() override;

    QString projectFolderName() const { return m_projectName; }
    VideoPlayerViewModel* videoModel() const { return m_model.get(); }
    TranscriptPanelView* panel() const { return m_panel; }
    ResizableDividerView* divider() const { return m_divider; }
    VideoControlsView* controls() const { return m_controls; }
    QWidget* videoRegion() const { return m_videoRegion; }
    VideoSurfaceView* videoSurface() const { return m_video; }
    KeyEventHandler* keyHandler() const { return m_keyHandler; }
    QPushButton* selectVideoButton() const { return m_selectVideo; }
    double dividerPosition() const { return m_dividerPosition; }
    void setDividerPosition(double position);
    bool isViewActive() const { return m_isViewActive; }

    // The pointer is over the video area: the control bar shows.
    bool isHoveringVideo() const { return m_isHoveringVideo; }
    // The playback volume (0 to 1) and whether its slider is open, as the control bar shows them.
    double volume() const { return m_volume; }
    void setVolume(double volume);
    bool showVolumeSlider() const { return m_showVolumeSlider; }
    void setShowVolumeSlider(bool show);

    // The in-window alert card (and the system alert with it).
    bool showingAlert() const { return m_showingAlert; }
    QString alertTitle() const { return m_alertTitle; }
    QString alertMessage() const { return m_alertMessage; }
    QWidget* alertCard() const { return m_alertHost; }
    void dismissAlert();

    // The control-bar actions (the space bar runs the first).
    void togglePlayPause();
    void skipBackward();
    void skipForward();
    // Opens the tracks menu (at most `maxListedAudioTracks` rows under "Audio Tracks"), or the
    // "No Audio Tracks" alert when the video has no track names.
    void handleAudioTrackButtonClick();
    static constexpr int maxListedAudioTracks = 10;
    void toggleFullScreen();
    // The placeholder's "Select Video File": the file importer, then what was chosen.
    void selectVideoFile();
    void handleVideoSelection(const VideoSelection& selection);
    // Follows the app's navigation: active exactly while the workspace is the page on display.
    void setViewActive(bool active);
    // The app's navigation changed to state: the workspace is active exactly on the video player page.
    void handleNavigationChange(const AppNavigationState& state);

signals:
    void projectOpened(const QString& projectName);
    void hoveringVideoChanged(bool hovering);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void noteFocus(QObject* watched, Qt::FocusReason reason);
    void fillAudioTrackMenu(QMenu* menu);
    bool spaceTogglesFrom(QWidget* focus, const QKeyEvent* key) const;

private:
    void buildVideoArea();
    void buildAlertCard();
    void loadProjectOnAppear();
    void relayout();
    void refreshVideoRegion();
    void setHoveringVideo(bool hovering);
    void followPointer(const QPoint& globalPosition);
    bool isOurWindow(QObject* receiver) const;
    void showAlertCard(const QString& title, const QString& message);
    void applyVolumeToPlayer();

    QString m_projectName;
    WorkspaceHooks m_hooks;
    std::unique_ptr<VideoPlayerViewModel> m_model;
    double m_dividerPosition = 300.0;
    bool m_isViewActive = true;
    bool m_appeared = false;
    bool m_isHoveringVideo = false;
    double m_volume = 1.0;
    bool m_showVolumeSlider = false;
    bool m_showingAlert = false;
    QString m_alertTitle;
    QString m_alertMessage;
    QWidget* m_videoRow = nullptr;
    QWidget* m_videoRegion = nullptr;
    VideoSurfaceView* m_video = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderText = nullptr;
    QPushButton* m_selectVideo = nullptr;
    VideoControlsView* m_controls = nullptr;
    QPropertyAnimation* m_controlsFade = nullptr;
    ResizableDividerView* m_divider = nullptr;
    TranscriptPanelView* m_panel = nullptr;
    KeyEventHandler* m_keyHandler = nullptr;
    // The control the keyboard moved the focus to (Tab, Backtab, a shortcut): Space is its own.
    QPointer<QWidget> m_keyboardFocused;
    QWidget* m_alertHost = nullptr;
    QWidget* m_alertLayer = nullptr;
    QLabel* m_alertTitleLabel = nullptr;
    QLabel* m_alertMessageLabel = nullptr;
};

} // namespace zelvora

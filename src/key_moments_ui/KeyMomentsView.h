#pragma once

#include "key_moments_ui/KeyMomentsExportDelegate.h"
#include "key_moments_ui/KeyMomentsViewModel.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace zelvora {

class AlertPresenter;
class ExportMenuView;
class ImportDropZone;
class KeyMomentDelegate;
class KeyMomentListModel;
class KeyMomentsContextView;
class SettingsStore;

// The "Key Moments" tab: a header of controls (text size, tag filter, expand/collapse, service and
// model, export or get, re-analyze) above the content the view model's state picks (loading,
// extracting, error, the import zone, or the list of sections and moments).
class KeyMomentsView : public QWidget, public KeyMomentsExportDelegate {
    Q_OBJECT
public:
    struct Options {
        SettingsStore* settings = nullptr;       // the shared settings when null
        AlertPresenter* alerts = nullptr;        // confirmations; none: they are declined
        // Whether the application has a current project (reloads wait for one).
        std::function<bool()> hasCurrentProject;
        std::function<QDateTime()> now;          // the system clock when empty
    };

    static constexpr double reloadInterval = 2.0;  // seconds
    static constexpr int autoExpansionLimit = 5;
    static constexpr double defaultTextScale = 1.0;
    static QString textSizeKey() { return QStringLiteral("keyMomentsTextSize"); }

    // The desktop services for a view model shown in `window`: file panels, clipboard, folders.
    static KeyMomentsViewModel::Desktop desktopFor(QWidget* window, AlertPresenter* alerts);

    KeyMomentsView(KeyMomentsViewModel* viewModel, bool isTabSelected, KeyMomentsViewModel::SeekCallback onSeekTo,
                   Options options, QWidget* parent = nullptr);
    ~KeyMomentsView() override;

    KeyMomentsViewModel* viewModel() const { return m_viewModel; }
    double textSizeScale() const { return m_textScale; }
    void setTextSizeScale(double scale);
    void setTabSelected(bool selected);
    // The moment the list returns to when it shows again (remembered when it is hidden).
    std::optional<qint64> scrollPosition() const { return m_scrollPosition; }
    void setScrollPosition(std::optional<qint64> id) { m_scrollPosition = id; }
    // The throttled reload: skipped without a current project or within 2 s of the last one.
    void loadKeyMomentsIfNeeded();

    // What the content area shows: "loading", "extracting", "error", "empty" or "list".
    QString currentContent() const;
    QString filterTitle() const;
    QString expandCollapseTitle() const;
    QString exportTitle() const;
    QStringList tagFilterEntries() const; // the menu's tag rows, as shown
    QListView* listView() const { return m_list; }
    KeyMomentListModel* listModel() const { return m_model; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* reanalyzeButton() const { return m_reanalyze; }
    QLabel* errorLabel() const { return m_errorText; }
    KeyMomentsContextView* contextView() const { return m_context; }
    ImportDropZone* importZone() const { return m_importZone; }
    QToolButton* modelMenuButton() const { return m_modelButton; }

    // Header actions.
    void toggleExpandAll();
    void exportOrGet();
    void confirmReanalyze();
    ExportMenuView* makeExportMenu();

    // KeyMomentsExportDelegate
    void exportAsText() override;
    void exportAsFCPXML() override;
    void exportAsPremiereXML() override;
    void exportAsDaVinciEDL() override;
    void copyKeyMomentsToClipboard() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handleAppear();
    void refreshContent();
    void refreshHeader();
    void rebuildFilterMenu();
    void rebuildModelMenu();
    void syncContextSheet();
    void postSeekNotification(double seconds);
    void restoreScrollPosition();

    QPointer<KeyMomentsViewModel> m_viewModel;
    Options m_options;
    SettingsStore* m_settings;
    KeyMomentsViewModel::SeekCallback m_onSeekTo;
    bool m_isTabSelected;
    bool m_hasSetCallback = false;
    double m_textScale = defaultTextScale;
    std::optional<QDateTime> m_lastLoadTime;
    std::optional<qint64> m_scrollPosition;

    QLabel* m_sizeValue;
    QSlider* m_slider;
    QToolButton* m_filterButton;
    QPushButton* m_expandButton;
    QToolButton* m_modelButton;
    QPushButton* m_export;
    QPushButton* m_reanalyze;
    QStackedWidget* m_stack;
    QLabel* m_errorText;
    QListView* m_list;
    KeyMomentListModel* m_model;
    KeyMomentDelegate* m_delegate;
    KeyMomentsContextView* m_context = nullptr;
    ImportDropZone* m_importZone = nullptr;
};

} // namespace zelvora

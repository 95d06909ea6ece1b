#pragma once

#include "transcription/TranscriptionTypes.h"
#include "workflow/TranscriptionViewModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QSlider;
class QStackedWidget;
class QTimer;
class QToolButton;
class QPushButton;

namespace zelvora {

class TranscriptionViewModel;
class TranscriptLineListView;

// The transcript pane of one track: status header, toolbar (text size, force refresh, search,
// transcribe controls), search bar with match stepping, and the content area (the paged line list,
// or the loading, empty, progress or "Preparing transcript..." cards). It follows the view model's
// published state and polls it every 3 seconds while on screen.
class TranscriptPaneView : public QWidget {
    Q_OBJECT
public:
    using SeekAction = std::function<void(double seconds)>;
    // Makes the transcription-method list for the toolbar's chevron (none: a plain choice box).
    using MethodListFactory = std::function<QWidget*(TranscriptionViewModel*, QWidget* parent)>;
    // Shows an alert (title, message) and returns when the user has dismissed it.
    using ErrorPresenter = std::function<void(const QString& title, const QString& message)>;
    enum class Card { preparing, progress, lines, emptyView, loading, emptyCard };

    static constexpr int pollIntervalMs = 3000;
    static constexpr int linesCheckDelayMs = 300;
    static constexpr int refreshSpinnerMs = 500;
    static constexpr int forceRefreshSpinnerMs = 800;

    TranscriptPaneView(TranscriptionViewModel* viewModel, SeekAction seekAction,
                       MethodListFactory methodList = {}, QWidget* parent = nullptr);
    ~TranscriptPaneView() override;

    TranscriptionViewModel* viewModel() const { return m_viewModel; }
    TranscriptLineListView* lineList() const { return m_list; }
    Card card() const { return m_card; }

    // --- Search and display state
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QList<int> matchedLineIndices() const { return m_matches; }
    int currentMatchIndex() const { return m_currentMatch; }
    double textScale() const { return m_textScale; }
    void setTextScale(double scale);
    int forceRefreshCounter() const { return m_forceRefreshCounter; }
    bool isFormattingTranscript() const { return m_isFormatting; }
    bool showSearchBar() const { return m_showSearchBar; }
    void setShowSearchBar(bool show);
    bool showTranscriptionOptions() const { return m_showOptions; }
    void setShowTranscriptionOptions(bool show);

    // --- Operations of the controls
    void performSearch();
    void navigateToMatch(bool forward);
    void scrollToMatch(int lineIndex);
    void clearSearch();
    void closeSearchBar();
    void forceRefreshTranscript();
    void refreshTranscript();

    QLineEdit* searchField() const { return m_searchField; }
    QAction* searchClearButton() const { return m_clearButton; }
    QLabel* matchCounter() const { return m_counter; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* checkButton() const { return m_checkButton; }
    // The two lines about a running transcription: "Processing: " with the status, "Running
    // for: " with the time since the job started (red once it runs long).
    QLabel* processingLine() const { return m_processingLine; }
    QLabel* runningLine() const { return m_runningLine; }
    // The busy row shown while a typed cloud key is being saved, before its transcription starts.
    QWidget* keySavingRow() const { return m_keySaving; }
    QPushButton* transcribeButton() const { return m_transcribeButton; }
    // Where the view model's error alert is shown; without one the error stays unshown.
    void setErrorPresenter(ErrorPresenter presenter) { m_presentError = std::move(presenter); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildUi(MethodListFactory methodList);
    void modelChanged();
    void reloadIfLinesMissing(bool fromTimer);
    void updateCard();
    void updateSearchBar();
    void updateToolbar();
    void setFormatting(bool formatting);
    void updateProcessingLines();
    void presentErrorIfAsked();
    void later(int ms, std::function<void()> work);

    QPointer<TranscriptionViewModel> m_viewModel;
    SeekAction m_seek;
    // Last values seen, so the change handlers run only for a real change.
    QList<double> m_lastTimes;
    QStringList m_lastTexts;
    bool m_lastHasTranscript = false;
    TranscriptionTypes::TranscriptionStatus m_lastStatus;

    QString m_searchText;
    QList<int> m_matches;
    int m_currentMatch = 0;
    double m_textScale = 1.0;
    int m_forceRefreshCounter = 0;
    bool m_isFormatting = false;
    bool m_showSearchBar = false;
    bool m_showOptions = false;
    Card m_card = Card::emptyCard;

    QLabel* m_status = nullptr;
    QSlider* m_sizeSlider = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QToolButton* m_searchButton = nullptr;
    QPushButton* m_downloadButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_checkButton = nullptr;
    QPushButton* m_transcribeButton = nullptr;
    QToolButton* m_chevron = nullptr;
    QWidget* m_methodList = nullptr;
    QWidget* m_searchBar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QAction* m_clearButton = nullptr;
    QLabel* m_counter = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QStackedWidget* m_stack = nullptr;
    TranscriptLineListView* m_list = nullptr;
    QLabel* m_progressLine = nullptr;
    QWidget* m_emptyTile = nullptr;
    QLabel* m_emptyCaption = nullptr;
    QTimer* m_poll = nullptr;
    QWidget* m_processing = nullptr;
    QWidget* m_keySaving = nullptr;
    QLabel* m_processingLine = nullptr;
    QLabel* m_runningLine = nullptr;
    QTimer* m_runningClock = nullptr;
    ErrorPresenter m_presentError;
    bool m_errorQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zelvora

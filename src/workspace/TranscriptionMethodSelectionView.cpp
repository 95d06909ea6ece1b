/*
 * Shows each transcription option as a clickable row under a heading, with a warning label and an
 * estimate label below. Every change of selection, availability, duration or probed file length
 * throws the rows away and builds them again through rebuild(). Row clicks reach eventFilter, pass
 * through TranscriptionMethodRules::rowClick, and then either select the option (emitting
 * selectedOptionChanged), call the model-download callback, or do nothing. An audio file's length
 * is probed on the waiting-work pool and applied back on the GUI thread only if that file is still
 * the current one.
 */
#include "workspace/TranscriptionMethodSelectionView.h"

#include "platform/GuiThread.h"
#include "platform/MediaProbe.h"
#include "platform/WaitingWork.h"
#include "workspace/TranscriptionMethodRules.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

namespace zelvora {

namespace {

// Plain text keeps option names and messages from being read as rich text. An empty style leaves
// the label's inherited style alone.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& style = {})
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

} // namespace

TranscriptionMethodSelectionView::TranscriptionMethodSelectionView(QWidget* parent)
    : QWidget(parent)
{
    // On a faint grey ground with rounded corners.
    setObjectName(QStringLiteral("methodSelection"));
    // A plain QWidget subclass paints a stylesheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#methodSelection { background: rgba(128,128,128,13); border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->addWidget(plainLabel(tr("Select Transcription Method"), this, QStringLiteral("font-weight: 600; color: white;")));
    // The rows sit in their own layout, so rebuild can empty and refill it without touching the
    // heading, warning or estimate.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(12);
    layout->addLayout(m_rows);
    m_warning = plainLabel(QString(), this, QStringLiteral("background: rgba(255,149,0,26); border-radius: 8px; padding: 8px; color: gray;"));
    layout->addWidget(m_warning);
    m_estimate = plainLabel(QString(), this, QStringLiteral("background: rgba(0,122,255,13); border-radius: 8px; padding: 8px; color: gray;"));
    layout->addWidget(m_estimate);
    // The first build uses the defaults: fastLocal is selected and both flags are false. Every row
    // starts disabled and the local warning shows.
    rebuild();
}

void TranscriptionMethodSelectionView::setSelectedOption(TranscriptionOption option)
{
    // Nothing compares the new option with the old one, so even an unchanged option rebuilds the
    // rows.
    m_selected = option;
    rebuild();
}

void TranscriptionMethodSelectionView::setAvailability(bool localModelsAvailable, bool cloudApiKeyConfigured)
{
    m_localModelsAvailable = localModelsAvailable;
    m_cloudApiKeyConfigured = cloudApiKeyConfigured;
    rebuild();
}

void TranscriptionMethodSelectionView::setAudioDuration(std::optional<double> seconds)
{
    m_duration = seconds;
    rebuild();
}

void TranscriptionMethodSelectionView::setAudioFile(const QString& path)
{
    // Setting the same path again starts no second probe.
    if (path == m_audioFile)
        return;
    m_audioFile = path;
    // Drops the previous file's length so its estimate does not stay up while the new probe runs.
    m_fileDuration.reset();
    rebuild();
    // An empty path only clears the length; nothing is probed.
    if (path.isEmpty())
        return;
    // The guarded pointer lets the result callback tell whether the view has been destroyed
    // meanwhile.
    QPointer<TranscriptionMethodSelectionView> self(this);
    // Reading the file may wait for a slow or remote disk: on the waiting-work pool.
    runWaitingWork([self, path] {
        const std::optional<double> seconds = MediaProbe::probe(path).duration;
        runOnGuiThread([self, path, seconds] {
            // A late answer is dropped. Example: set file A, then B; if A's probe finishes after
            // that, its length is ignored.
            if (!self || self->m_audioFile != path)
                return;
            self->m_fileDuration = seconds;
            self->rebuild();
        });
    });
}

std::optional<double> TranscriptionMethodSelectionView::duration() const
{
    // An explicit duration wins over a probed one, even when both are known.
    if (m_duration)
        return m_duration;
    return m_fileDuration;
}

bool TranscriptionMethodSelectionView::isRowDisabled(TranscriptionOption option) const
{
    return TranscriptionMethodRules::isDisabled(option, m_localModelsAvailable, m_cloudApiKeyConfigured);
}

bool TranscriptionMethodSelectionView::rowHasDownloadButton(TranscriptionOption option) const
{
    // Only local rows get the button, and only while no models exist; a cloud row without a key
    // gets none.
    return option.isLocal() && !m_localModelsAvailable;
}

QString TranscriptionMethodSelectionView::warningText() const
{
    // Reads the stored property rather than text(), because the shown text carries the "⚠ "
    // prefix.
    return m_warning->isHidden() ? QString() : m_warning->property("plainText").toString();
}

QString TranscriptionMethodSelectionView::estimateText() const
{
    return m_estimate->isHidden() ? QString() : m_estimate->property("plainText").toString();
}

void TranscriptionMethodSelectionView::clickRow(TranscriptionOption option)
{
    switch (TranscriptionMethodRules::rowClick(option, m_localModelsAvailable, m_cloudApiKeyConfigured)) {
    case TranscriptionMethodRules::ClickOutcome::select:
        m_selected = option;
        rebuild();
        // The rows are rebuilt before the signal goes out, so listeners see the new selection
        // already shown.
        emit selectedOptionChanged(option);
        break;
    case TranscriptionMethodRules::ClickOutcome::requestModelDownload:
        if (m_onRequestModelDownload)
            m_onRequestModelDownload();
        break;
    case TranscriptionMethodRules::ClickOutcome::ignore:
        break;
    }
}

bool TranscriptionMethodSelectionView::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release counts. Objects whose "option" property does not map to an option
    // fall through to the default handling.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (auto option = TranscriptionOption::fromRawValue(watched->property("option").toString())) {
            clickRow(*option);
            // Consumes the release so the row handles the click only once.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptionMethodSelectionView::rebuild()
{
    // Widgets are hidden at once but deleted later. A click runs rebuild from inside the row's own
    // event filter, so deleting the row immediately would destroy it mid-dispatch.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // This deletes only the layout item; its widget is already scheduled for deletion above.
        delete item;
    }
    for (TranscriptionOption option : TranscriptionOption::allCases()) {
        const bool disabled = isRowDisabled(option);
        const bool selected = option == m_selected;
        auto* row = new QFrame(this);
        row->setObjectName(QStringLiteral("methodRow"));
        // The raw value lets eventFilter map a click on this row back to its option.
        row->setProperty("option", option.rawValue());
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(selected ? QStringLiteral("#methodRow { background: rgba(0,122,255,26); border: 1px solid #007aff; border-radius: 8px; }")
                                    : QStringLiteral("#methodRow { border: 1px solid rgba(128,128,128,51); border-radius: 8px; }"));
        // Routes this row's mouse events to eventFilter above.
        row->installEventFilter(this);
        auto* rowLayout = new QHBoxLayout(row);
        const QString mark = selected ? QStringLiteral("◉") : QStringLiteral("○");
        QLabel* markLabel = plainLabel(mark, row, disabled ? QStringLiteral("color: gray; font-size: 18px;") : QStringLiteral("color: #007aff; font-size: 18px;"));
        markLabel->setWordWrap(false);
        rowLayout->addWidget(markLabel);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        text->addWidget(plainLabel(option.displayName(), row, disabled ? QStringLiteral("color: gray; font-weight: 600;") : QStringLiteral("color: white; font-weight: 600;")));
        // The description wraps and the row grows to show it whole.
        text->addWidget(plainLabel(option.detailText(), row, QStringLiteral("color: rgb(160,160,160); font-size: 11px;")));
        rowLayout->addLayout(text, 1);
        if (rowHasDownloadButton(option)) {
            auto* download = new QPushButton(tr("Download Models"), row);
            download->setToolTip(tr("Download an on-device Whisper model"));
            // The button calls the callback directly, without going through rowClick.
            connect(download, &QPushButton::clicked, this, [this] {
                if (m_onRequestModelDownload)
                    m_onRequestModelDownload();
            });
            rowLayout->addWidget(download);
        }
        // Disabled rows are only dimmed, not setEnabled(false), so a click on a local row without
        // models can still ask for them.
        if (disabled) {
            auto* effect = new QGraphicsOpacityEffect(row);
            effect->setOpacity(0.6);
            row->setGraphicsEffect(effect);
        }
        m_rows->addWidget(row);
    }
    // The warning follows the selected option even while other rows are shown as disabled.
    const auto warning = TranscriptionMethodRules::availabilityWarning(m_selected, m_localModelsAvailable, m_cloudApiKeyConfigured);
    m_warning->setText(warning ? QStringLiteral("⚠ ") + *warning : QString());
    // Keeps the unprefixed message for warningText().
    m_warning->setProperty("plainText", warning.value_or(QString()));
    m_warning->setVisible(warning.has_value());
    // duration() gives the explicit length first, otherwise the probed one, otherwise none, in
    // which case the estimate label hides.
    const auto estimate = TranscriptionMethodRules::estimatedProcessingTime(m_selected, duration());
    m_estimate->setText(estimate ? *estimate : QString());
    m_estimate->setProperty("plainText", estimate.value_or(QString()));
    m_estimate->setVisible(estimate.has_value());
}

} // namespace zelvora

/*
 * Builds the model manager dialog: a storage box with free and used space, a list with one row per
 * model, an error line and buttons. `rebuildRows` recreates rows from the view model's model list
 * and per-model status on `modelStatusChanged` or a show-all change, leaving out models the
 * suitability check rejects unless show-all is on; the figure signals only rewrite the storage and
 * error labels. Rows carry a `modelName` property and their buttons and status labels an `action`
 * property, which `listedModels`, `rowActions` and `press` use to find them. "Use" on a ready
 * model passes its size to the ready callback and accepts.
 */
#include "workspace/ModelDownloadView.h"

#include "transcription/DeviceCapabilityDetector.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace zelvora {

namespace {

// Plain text, so names and descriptions are never read as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& style = {})
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// A non-finite figure prints as 0.0, so NaN free space shows "0.0 GB"; 12.345 with "%.1f GB"
// prints "12.3 GB".
QString figure(const char* format, double value)
{
    return QString::asprintf(format, std::isfinite(value) ? value : 0.0);
}

} // namespace

ModelDownloadView::ModelDownloadView(ModelDownloadViewModel* viewModel, ModelReady onModelReady, Suitability isSuitable, QWidget* parent)
    : QDialog(parent)
    , m_viewModel(viewModel)
    , m_onModelReady(std::move(onModelReady))
    , m_isSuitable(isSuitable ? std::move(isSuitable) : Suitability([](const QString& name) {
        return DeviceCapabilityDetector::shared().isModelSuitable(name);
    }))
{
    setWindowTitle(tr("On-Device Whisper Models"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(600, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);

    auto* header = new QHBoxLayout;
    auto* title = plainLabel(tr("On-Device Whisper Models"), this, QStringLiteral("font-size: 20px; font-weight: bold;"));
    header->addWidget(title);
    header->addStretch();
    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setFlat(true);
    close->setToolTip(tr("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);

    auto* storage = new QFrame(this);
    storage->setObjectName(QStringLiteral("storageBox"));
    storage->setStyleSheet(QStringLiteral("#storageBox { background: rgba(128,128,128,26); border-radius: 8px; }"));
    auto* storageRow = new QHBoxLayout(storage);
    storageRow->setSpacing(20);
    auto* availableColumn = new QVBoxLayout;
    availableColumn->addWidget(plainLabel(tr("Available Storage"), storage, QStringLiteral("color: gray;")));
    m_available = plainLabel(QString(), storage, QStringLiteral("font-weight: 600;"));
    availableColumn->addWidget(m_available);
    storageRow->addLayout(availableColumn);
    auto* divider = new QFrame(storage);
    divider->setFrameShape(QFrame::VLine);
    storageRow->addWidget(divider);
    auto* usedColumn = new QVBoxLayout;
    usedColumn->addWidget(plainLabel(tr("Models Storage"), storage, QStringLiteral("color: gray;")));
    m_used = plainLabel(QString(), storage, QStringLiteral("font-weight: 600;"));
    usedColumn->addWidget(m_used);
    storageRow->addLayout(usedColumn);
    storageRow->addStretch();
    layout->addWidget(storage);

    auto* listHeader = new QHBoxLayout;
    listHeader->addWidget(plainLabel(tr("Available Models"), this, QStringLiteral("font-weight: 600;")));
    listHeader->addStretch();
    m_showAllToggle = new QCheckBox(tr("Show All Models"), this);
    m_showAllToggle->setToolTip(tr("Also list models that are too large for this computer"));
    connect(m_showAllToggle, &QCheckBox::toggled, this, &ModelDownloadView::setShowAllModels);
    listHeader->addWidget(m_showAllToggle);
    auto* refresh = new QPushButton(tr("Refresh"), this);
    refresh->setShortcut(QKeySequence::Refresh);
    refresh->setToolTip(tr("Check the model folders and downloads again (F5)"));
    // Refresh only asks the view model to check again; the rows change when it emits
    // `modelStatusChanged`.
    connect(refresh, &QPushButton::clicked, viewModel, &ModelDownloadViewModel::refreshModelStatus);
    listHeader->addWidget(refresh);
    layout->addLayout(listHeader);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    m_rowHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowHost);
    m_rows->setSpacing(12);
    scroll->setWidget(m_rowHost);
    layout->addWidget(scroll, 1);

    m_error = plainLabel(QString(), this, QStringLiteral("color: red; background: rgba(255,0,0,26); border-radius: 8px; padding: 8px;"));
    m_error->setWordWrap(true);
    layout->addWidget(m_error);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    auto* closeButton = new QPushButton(tr("Close"), this);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    closeRow->addWidget(closeButton);
    layout->addLayout(closeRow);

    connect(viewModel, &ModelDownloadViewModel::modelStatusChanged, this, &ModelDownloadView::rebuildRows);
    // The error text and both disk figures share one handler that rewrites all three labels
    // together.
    for (auto signal : {&ModelDownloadViewModel::errorMessageChanged, &ModelDownloadViewModel::totalDiskSpaceUsedChanged,
                        &ModelDownloadViewModel::availableDiskSpaceChanged})
        connect(viewModel, signal, this, &ModelDownloadView::refreshFigures);
    // Called once here so the dialog is filled before any signal arrives.
    rebuildRows();
    refreshFigures();
}

void ModelDownloadView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for re-checks the models, not one the window system makes, such
    // as restoring a minimized window.
    if (!event->spontaneous())
        m_viewModel->refreshModelStatus();
}

void ModelDownloadView::setShowAllModels(bool show)
{
    m_showAll = show;
    // When called from outside, setting the box emits `toggled`, which comes back here once; when
    // called from the toggle itself the box already matches and nothing is set.
    if (m_showAllToggle->isChecked() != show)
        m_showAllToggle->setChecked(show);
    rebuildRows();
}

QString ModelDownloadView::storageText() const
{
    // Both figures joined with a bar, e.g. "12.3 GB|450.0 MB".
    return m_available->text() + QLatin1Char('|') + m_used->text();
}

void ModelDownloadView::refreshFigures()
{
    m_available->setText(figure("%.1f GB", m_viewModel->availableDiskSpace()));
    m_used->setText(figure("%.1f MB", m_viewModel->totalDiskSpaceUsed()));
    m_error->setText(m_viewModel->errorMessageText());
    m_error->setVisible(m_viewModel->errorMessage().has_value());
}

QStringList ModelDownloadView::listedModels() const
{
    QStringList names;
    // Only direct children of the row host are rows; rows waiting for deletion have had their name
    // cleared, so this test skips them.
    for (QWidget* row : m_rowHost->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (row->property("modelName").isValid())
            names.append(row->property("modelName").toString());
    }
    return names;
}

QStringList ModelDownloadView::rowActions(WhisperModelSelector::ModelSize size) const
{
    QStringList texts;
    for (QWidget* row : m_rowHost->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (row->property("modelName").toString() != WhisperModelSelector::rawValue(size))
            continue;
        // Labels and buttons are all created with the row as parent, so a recursive search finds
        // them wherever the layouts put them, in creation order.
        for (QWidget* child : row->findChildren<QWidget*>()) {
            if (child->property("action").isValid())
                texts.append(child->property("action").toString());
        }
    }
    return texts;
}

bool ModelDownloadView::press(WhisperModelSelector::ModelSize size, const QString& text)
{
    for (QWidget* row : m_rowHost->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (row->property("modelName").toString() != WhisperModelSelector::rawValue(size))
            continue;
        for (QPushButton* button : row->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                // `click()` emits `clicked` as a real press would, so the row's action has run
                // before this returns true.
                button->click();
                return true;
            }
        }
    }
    return false;
}

void ModelDownloadView::rebuildRows()
{
    // Old rows go later: the click that led here may still be running in one of them.
    for (QWidget* row : m_rowHost->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Clearing the name drops the row from `listedModels` at once, although the widget lives
        // until the event loop deletes it.
        row->setProperty("modelName", QVariant());
        row->hide();
        row->deleteLater();
    }
    // Only the layout items are deleted here; the rows go through deleteLater above, and the old
    // trailing stretch is removed too.
    while (m_rows->count() > 0)
        delete m_rows->takeAt(0);
    for (WhisperModelSelector::ModelSize size : m_viewModel->availableModels()) {
        const QString name = WhisperModelSelector::rawValue(size);
        const bool suitable = m_isSuitable(name);
        // A model the check rejects is left out unless show-all is on; it is then listed with a
        // warning.
        if (!m_showAll && !suitable)
            continue;
        auto* row = new QFrame(m_rowHost);
        row->setProperty("modelName", name);
        row->setObjectName(QStringLiteral("modelRow"));
        row->setStyleSheet(QStringLiteral("#modelRow { background: palette(base); border: 1px solid rgba(128,128,128,51); border-radius: 8px; }"));
        auto* rowLayout = new QHBoxLayout(row);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        auto* nameRow = new QHBoxLayout;
        nameRow->addWidget(plainLabel(name, row, QStringLiteral("font-weight: 600;")));
        if (!suitable) {
            auto* warning = plainLabel(tr("(Not recommended for this device)"), row, QStringLiteral("color: orange; font-size: 11px;"));
            // The warning carries an `action` property, so `rowActions` reports it together with
            // the row's buttons.
            warning->setProperty("action", warning->text());
            nameRow->addWidget(warning);
        }
        nameRow->addStretch();
        text->addLayout(nameRow);
        text->addWidget(plainLabel(ModelDownloadViewModel::modelDescription(size), row, QStringLiteral("color: gray;")));
        rowLayout->addLayout(text);
        rowLayout->addStretch();

        // Each button carries its label as `action` and runs the given lambda with the dialog as
        // the connection's context.
        auto button = [&](const QString& label, auto action) {
            auto* b = new QPushButton(label, row);
            b->setProperty("action", label);
            connect(b, &QPushButton::clicked, this, action);
            return b;
        };
        const ModelDownloadViewModel::ModelStatus status = m_viewModel->status(size);
        switch (status.kind()) {
        case ModelDownloadViewModel::ModelStatus::Kind::notDownloaded:
            rowLayout->addWidget(button(tr("Download (%1)").arg(ModelDownloadViewModel::modelSizeText(size)),
                                        [this, size] { m_viewModel->startDownload(size); }));
            break;
        case ModelDownloadViewModel::ModelStatus::Kind::downloading: {
            auto* column = new QVBoxLayout;
            auto* bar = new QProgressBar(row);
            bar->setRange(0, 1000);
            // NaN shows as 0 and the value is clamped to 0..100; the bar counts tenths, so 42.7
            // sets 427 and the label reads "42%".
            const double p = std::isfinite(status.progress()) ? std::clamp(status.progress(), 0.0, 100.0) : 0.0;
            bar->setValue(static_cast<int>(p * 10));
            bar->setTextVisible(false);
            bar->setFixedWidth(100);
            column->addWidget(bar);
            auto* percent = plainLabel(QStringLiteral("%1%").arg(static_cast<qint64>(std::trunc(p))), row, QStringLiteral("font-size: 11px;"));
            // The percent label is tagged too, so `rowActions` for a downloading row gives the
            // percent text, then "Cancel".
            percent->setProperty("action", percent->text());
            column->addWidget(percent, 0, Qt::AlignHCenter);
            auto* cancel = button(tr("Cancel"), [this, size] { m_viewModel->cancelDownload(size); });
            cancel->setFlat(true);
            column->addWidget(cancel, 0, Qt::AlignHCenter);
            rowLayout->addLayout(column);
            break;
        }
        case ModelDownloadViewModel::ModelStatus::Kind::ready:
            rowLayout->addWidget(button(tr("Use"), [this, size] {
                // With no ready callback, "Use" does nothing and the dialog stays open.
                if (!m_onModelReady)
                    return;
                m_onModelReady(size);
                // The callback runs before `accept`, so the caller has the size by the time the
                // dialog closes.
                accept();
            }));
            rowLayout->addWidget(button(tr("Delete"), [this, size] { m_viewModel->deleteModel(size); }));
            break;
        case ModelDownloadViewModel::ModelStatus::Kind::failed: {
            auto* column = new QVBoxLayout;
            // A failed row lists "Failed", then "Retry", as its actions; a retry starts the
            // download again for the same size.
            auto* failed = plainLabel(tr("Failed"), row, QStringLiteral("color: red;"));
            failed->setProperty("action", failed->text());
            column->addWidget(failed, 0, Qt::AlignHCenter);
            column->addWidget(button(tr("Retry"), [this, size] { m_viewModel->startDownload(size); }));
            rowLayout->addLayout(column);
            break;
        }
        }
        m_rows->addWidget(row);
    }
    // The stretch keeps the rows packed at the top when they do not fill the scroll area.
    m_rows->addStretch();
}

} // namespace zelvora

/*
 * Builds the popup's two lists, service families and the chat view model's models, as flat
 * checkable buttons. rebuild() throws all rows away and makes them again from the model's current
 * state. It runs once at construction and again on each of the three change signals connected
 * below. A click on a row only calls selectService or selectModel on the view model. The rows
 * change only when the model then reports a change and rebuild runs.
 */
#include "assistant/ModelSelectorView.h"

#include "assistant/ChatViewModel.h"

#include "platform/MenuText.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zelvora {

namespace {

// Builds one list row: the text is passed through literalMenuText. A selected row also gets a
// checkmark label laid out inside the button itself.
QPushButton* makeRow(const QString& text, bool selected, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setText(literalMenuText(text));
    if (selected) {
        // The checkmark at the row's trailing end, in blue.
        auto* rowLayout = new QHBoxLayout(row);
        // The 12-pixel trailing margin matches the 12px horizontal padding in the row's style
        // sheet, so the mark lines up with the text inset.
        rowLayout->setContentsMargins(0, 0, 12, 0);
        rowLayout->addStretch(1);
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("checkmark"));
        QPixmap pixmap = QIcon::fromTheme(QStringLiteral("object-select"), row->style()->standardIcon(QStyle::SP_DialogApplyButton))
                             .pixmap(QSize(14, 14), row->devicePixelRatioF());
        QPainter painter(&pixmap);
        // SourceIn keeps the icon's alpha and replaces its colours with the fill. Whichever theme
        // or fallback icon is found, it ends up as a blue mark of the same shape.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), QColor(10, 132, 255));
        painter.end();
        mark->setPixmap(pixmap);
        // Without this, a press on the mark would land on the label and not trigger the button
        // under it.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(mark);
    }
    row->setFlat(true);
    // Checkable rows are what the ":checked" style rule matches. The selected row gets the tinted
    // background from setChecked, not from a hover state.
    row->setCheckable(true);
    row->setChecked(selected);
    row->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; text-align: left; padding: 6px 12px; border-radius: 6px; }"
        "QPushButton:checked { background: rgba(10, 132, 255, 0.2); }"));
    return row;
}

void clearRows(QVBoxLayout* layout)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop after every item is
    // removed.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A row may be the sender of the click being handled: it goes once that is over.
            widget->hide();
            // The new rows reuse names such as "service:<raw value>", so the dying widget drops
            // its name. A lookup by name then finds only the live row.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        // Deletes the layout item only; the widget itself is left to deleteLater.
        delete item;
    }
}

} // namespace

// The two row layouts are created without a parent and only become owned when addLayout inserts
// them below.
ModelSelectorView::ModelSelectorView(ChatViewModel* chat, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_chat(chat)
    , m_serviceRows(new QVBoxLayout)
    , m_modelRows(new QVBoxLayout)
{
    setFixedWidth(300);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setObjectName(QStringLiteral("modelSelector"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#modelSelector { background: rgb(38, 38, 38); } QLabel { color: white; }"
                                 " #doneButton { color: white; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    auto* title = new QLabel(tr("Select AI Service & Model"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto divider = [this, layout] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: rgba(142, 142, 147, 0.3);"));
        layout->addWidget(line);
    };
    divider();
    auto* serviceHeader = new QLabel(tr("AI Service"), this);
    serviceHeader->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(serviceHeader);
    layout->addLayout(m_serviceRows);
    divider();
    auto* modelHeader = new QLabel(tr("Model"), this);
    modelHeader->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(modelHeader);
    layout->addLayout(m_modelRows);
    divider();
    auto* doneButton = new QPushButton(tr("Done"), this);
    doneButton->setFlat(true);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    // done is emitted before close, so listeners see it while the popup is still open.
    connect(doneButton, &QPushButton::clicked, this, [this]() {
        emit done();
        close();
    });
    layout->addWidget(doneButton, 0, Qt::AlignCenter);

    // With no chat view model nothing is connected, and rebuild leaves both lists empty.
    if (chat) {
        connect(chat, &ChatViewModel::selectedServiceTypeChanged, this, &ModelSelectorView::rebuild);
        connect(chat, &ChatViewModel::selectedModelChanged, this, &ModelSelectorView::rebuild);
        connect(chat, &ChatViewModel::availableModelsChanged, this, &ModelSelectorView::rebuild);
    }
    // Runs after both row layouts are inserted, so the first rows appear in place.
    rebuild();
}

void ModelSelectorView::rebuild()
{
    clearRows(m_serviceRows);
    clearRows(m_modelRows);
    if (!m_chat)
        return;
    for (AIServiceType type : allAIServiceTypes()) {
        QPushButton* row = makeRow(displayName(type), type == m_chat->selectedServiceType(), this);
        row->setObjectName(QStringLiteral("service:") + rawValue(type));
        connect(row, &QPushButton::clicked, this, [this, type]() {
            if (m_chat)
                m_chat->selectService(type);
        });
        m_serviceRows->addWidget(row);
    }
    // Read once before the loop. When there is no selected model, no model row is checked.
    // Otherwise the row whose id matches is checked.
    const std::optional<AIModel> selected = m_chat->selectedModel();
    for (const AIModel& model : m_chat->availableModels()) {
        QPushButton* row = makeRow(model.name, selected && selected->id == model.id, this);
        row->setObjectName(QStringLiteral("model:") + model.id);
        // The model is captured by value, so the click still selects it even after the list it
        // came from has been rebuilt.
        connect(row, &QPushButton::clicked, this, [this, model]() {
            if (m_chat)
                m_chat->selectModel(model);
        });
        m_modelRows->addWidget(row);
    }
    // The width is fixed at 300, so this only lets the height follow the number of rows.
    adjustSize();
}

} // namespace zelvora

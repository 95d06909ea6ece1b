#include "diagnostics/WhisperDiagnosticsView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace zelvora {

WhisperDiagnosticsView::WhisperDiagnosticsView(WhisperDiagnosticsViewModel::Dependencies dependencies, QWidget* parent)
    : QDialog(parent)
    , m_model(std::move(dependencies))
{
    setWindowTitle(QStringLiteral("Whisper Diagnostics"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(700, 600);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Whisper Diagnostics"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* form = new QFormLayout;
    m_models = new QComboBox(this);
    m_models->addItems(WhisperDiagnosticsViewModel::availableModels());
    form->addRow(QStringLiteral("Model"), m_models);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto addTest = [this, buttons](const QString& text, const QString& tip, std::function<void()> run) {
        auto* button = new QPushButton(text, this);
        button->setToolTip(tip);
        connect(button, &QPushButton::clicked, this, std::move(run));
        buttons->addWidget(button);
        m_testButtons << button;
    };
    addTest(QStringLiteral("Test Model Paths"), QStringLiteral("Check the model folder and its model.bin"),
            [this] { m_model.runModelPathTest(); });
    addTest(QStringLiteral("Test Initialization"), QStringLiteral("Check that the speech engine and the model can be used"),
            [this] { m_model.runInitializationTest(); });
    buttons->addStretch();
    layout->addLayout(buttons);
    m_lines = new QStringListModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_lines);
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list, 1);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);

    connect(m_models, &QComboBox::currentTextChanged, this, [this](const QString& name) { m_model.setSelectedModel(name); });
    connect(&m_model, &WhisperDiagnosticsViewModel::isRunningTestsChanged, this, &WhisperDiagnosticsView::refresh);
    connect(&m_model.log(), &DeveloperLog::linesChanged, this, [this] {
        m_lines->setStringList(m_model.log().lines());
        if (m_lines->rowCount() > 0)
            m_list->scrollToBottom();
    });
    refresh();
}

void WhisperDiagnosticsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_model.appear();
}

void WhisperDiagnosticsView::refresh()
{
    for (QPushButton* button : m_testButtons)
        button->setEnabled(!m_model.isRunningTests());
}

} // namespace zelvora

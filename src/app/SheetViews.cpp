#include "app/SheetViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvora {

APIKeyInputView::APIKeyInputView(StoreKey storeKey, QWidget* parent)
    : QDialog(parent)
    , m_storeKey(std::move(storeKey))
{
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Enter AssemblyAI API Key"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(QStringLiteral("API Key"));
    m_field->setFixedWidth(300);
    layout->addWidget(m_field, 0, Qt::AlignHCenter);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel);
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setDefault(true);
    save->setAutoDefault(true);
    cancel->setAutoDefault(false);
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(save);
    row->addStretch();
    layout->addSpacing(10);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &APIKeyInputView::saveAPIKey);
}

QString APIKeyInputView::apiKey() const
{
    return m_field->text();
}

void APIKeyInputView::setApiKey(const QString& key)
{
    m_field->setText(key);
}

void APIKeyInputView::saveAPIKey()
{
    const QString key = m_field->text();
    bool saved = false;
    if (key.isEmpty()) {
        m_message = QStringLiteral("Error: API key cannot be empty");
    } else {
        saved = m_storeKey && m_storeKey(key);
        m_message = saved ? QStringLiteral("API key saved successfully") : QStringLiteral("Error saving API key");
    }
    m_showMessage = true;
    m_messageLabel->setText(m_message);
    m_messageLabel->setStyleSheet(m_message.contains(QLatin1String("Error")) ? QStringLiteral("color: red;")
                                                                             : QStringLiteral("color: green;"));
    m_messageLabel->show();
    if (saved)
        QTimer::singleShot(1000, this, &QDialog::accept);
}

WelcomePopupView::WelcomePopupView(QWidget* parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Welcome to Zelvora!"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* text = new QLabel(QStringLiteral("Thank you for downloading, be sure to leave feedback so I can make the app "
                                           "better. Add your API keys for AI-powered features by clicking the key icon."),
                            this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace zelvora

/*
 * Builds the empty-state panel: a dark backdrop, a centred dashed "?" box and a gray, word-wrapped
 * plain-text message. Equal stretches above and below keep both in the middle, and `message()`
 * reads the text back from the label.
 */
#include "workspace/EmptyStateView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zelvora {

EmptyStateView::EmptyStateView(const QString& message, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    // A plain QWidget paints the background from the object-name rule only with this attribute
    // set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#emptyState { background: rgb(31,31,31); }"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* symbol = new QLabel(QStringLiteral("?"), this);
    symbol->setObjectName(QStringLiteral("emptyStateSymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setFixedSize(44, 44);
    symbol->setStyleSheet(QStringLiteral("QLabel#emptyStateSymbol { color: gray; font-size: 26px; border: 2px dashed gray; border-radius: 6px; }"));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    m_message = new QLabel(message, this);
    // Plain text, so a message with markup characters is shown as typed.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(m_message);
    layout->addStretch(1);
}

QString EmptyStateView::message() const
{
    return m_message->text();
}

} // namespace zelvora

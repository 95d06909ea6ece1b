#include "assistant/APIKeySheetModel.h"

#include "assistant/ChatViewModel.h"

namespace zelvora {

QString APIKeySheetModel::keyMask()
{
    return QString(22, QChar(0x2022));
}

APIKeySheetModel::APIKeySheetModel(ChatViewModel* chat, QObject* parent)
    : QObject(parent)
    , m_chat(chat)
{
}

void APIKeySheetModel::setKeyText(const QString& text)
{
    if (text == m_keyText)
        return;
    m_keyText = text;
    if (text != keyMask())
        m_maskShown = false;
    emit keyTextChanged();
}

void APIKeySheetModel::setTesting(bool testing)
{
    m_isTestingAPI = testing;
    emit isTestingAPIChanged();
}

void APIKeySheetModel::setTestResult(std::optional<bool> result)
{
    m_testResult = result;
    emit testResultChanged();
}

void APIKeySheetModel::sheetShown()
{
    if (m_chat) {
        const int index = aiServiceTypeIndex(m_chat->selectedServiceType());
        if (index >= 0 && index != m_selectedTab) {
            m_selectedTab = index;
            emit selectedTabChanged();
        }
    }
    loadKeyState();
}

void APIKeySheetModel::selectTab(int tab)
{
    const QList<AIServiceType> types = allAIServiceTypes();
    if (tab < 0 || tab >= types.size())
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
    if (m_chat)
        m_chat->selectService(types[tab]);
    loadKeyState();
}

void APIKeySheetModel::loadKeyState()
{
    const std::shared_ptr<AIServiceProtocol> backend = m_chat ? m_chat->service(m_chat->selectedServiceType()) : nullptr;
    const bool hasKey = backend && backend->hasAPIKey();
    m_keyText = hasKey ? keyMask() : QString();
    m_maskShown = hasKey;
    emit keyTextChanged();
    setTestResult(std::nullopt);
}

void APIKeySheetModel::testAPIKey()
{
    if (m_keyText.isEmpty() || m_isTestingAPI || !m_chat)
        return;
    setTesting(true);
    setTestResult(std::nullopt);
    const std::shared_ptr<AIServiceProtocol> backend = m_chat->service(m_chat->selectedServiceType());
    const bool keepStored = showsStoredKeyMask();
    const bool blank = m_keyText.trimmed().isEmpty();
    if (!backend || blank || (!keepStored && !backend->setAPIKey(m_keyText))) {
        setTestResult(false);
        setTesting(false);
        return;
    }
    QPointer<APIKeySheetModel> self(this);
    m_chat->testAPIKey([self](bool ok) {
        if (!self)
            return;
        self->setTestResult(ok);
        self->setTesting(false);
    });
}

bool APIKeySheetModel::saveAPIKey()
{
    if (!m_chat || m_keyText.isEmpty())
        return false;
    if (showsStoredKeyMask())
        return true;
    if (m_keyText.trimmed().isEmpty())
        return false;
    const std::shared_ptr<AIServiceProtocol> backend = m_chat->service(m_chat->selectedServiceType());
    return backend && backend->setAPIKey(m_keyText);
}

} // namespace zelvora

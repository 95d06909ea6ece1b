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
    if (m_chat)
        connect(m_chat, &ChatViewModel::apiKeyChanged, this, &APIKeySheetModel::keyChangedElsewhere);
}

void APIKeySheetModel::keyChangedElsewhere()
{
    // The key became known (or changed) while the sheet is open: an untouched field follows it;
    // what the user typed, and a save or test under way, stay as they are.
    const bool untouched = m_keyText.isEmpty() || showsStoredKeyMask();
    if (untouched && !m_isTestingAPI && !m_isSaving)
        loadKeyState();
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

void APIKeySheetModel::setSaving(bool saving)
{
    m_isSaving = saving;
    emit isSavingChanged();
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
    // From memory: a key the keyring has not answered for yet shows as none until it arrives; a
    // key whose read failed is asked for again (off this thread).
    if (m_chat && !m_chat->hasAPIKey())
        m_chat->loadAPIKey();
    const bool hasKey = m_chat && m_chat->hasAPIKey().value_or(false);
    m_keyText = hasKey ? keyMask() : QString();
    m_maskShown = hasKey;
    emit keyTextChanged();
    setTestResult(std::nullopt);
}

void APIKeySheetModel::testAPIKey()
{
    if (m_keyText.isEmpty() || m_isTestingAPI || m_isSaving || !m_chat)
        return;
    setTesting(true);
    setTestResult(std::nullopt);
    if (m_keyText.trimmed().isEmpty()) {
        setTestResult(false);
        setTesting(false);
        return;
    }
    QPointer<APIKeySheetModel> self(this);
    auto finish = [self](bool ok) {
        if (!self)
            return;
        self->setTestResult(ok);
        self->setTesting(false);
    };
    // A typed key is stored first; a key the store refuses is not sent.
    if (showsStoredKeyMask())
        m_chat->testAPIKey(finish);
    else
        m_chat->storeAndTestAPIKey(m_keyText, finish);
}

void APIKeySheetModel::saveAPIKey()
{
    if (!m_chat || m_keyText.isEmpty() || m_isSaving)
        return;
    if (showsStoredKeyMask()) {
        emit saveFinished(true);
        return;
    }
    if (m_keyText.trimmed().isEmpty()) {
        emit saveFinished(false);
        return;
    }
    setSaving(true);
    QPointer<APIKeySheetModel> self(this);
    m_chat->storeAPIKey(m_keyText, [self](bool stored) {
        if (!self)
            return;
        self->setSaving(false);
        emit self->saveFinished(stored);
    });
}

} // namespace zelvora

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace zelvora {

class ChatViewModel;

// The state and actions of the assistant's key sheet. A stored key is never shown: the field
// holds a mask instead. Saving or testing the untouched mask keeps (and tests) the stored key;
// a blank entry never replaces it. The keyring may wait behind an unlock prompt, so saves and
// tests run off the GUI thread and report back; the field follows the key as it becomes known.
class APIKeySheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString keyText READ keyText WRITE setKeyText NOTIFY keyTextChanged)
    Q_PROPERTY(bool isTestingAPI READ isTestingAPI NOTIFY isTestingAPIChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(int selectedTab READ selectedTab WRITE selectTab NOTIFY selectedTabChanged)

public:
    // 22 bullets (U+2022).
    static QString keyMask();

    explicit APIKeySheetModel(ChatViewModel* chat, QObject* parent = nullptr);

    QString keyText() const { return m_keyText; }
    void setKeyText(const QString& text);
    bool isTestingAPI() const { return m_isTestingAPI; }
    bool isSaving() const { return m_isSaving; }
    std::optional<bool> testResult() const { return m_testResult; }
    int selectedTab() const { return m_selectedTab; }
    // Whether the field still holds the mask of the stored key.
    bool showsStoredKeyMask() const { return m_maskShown && m_keyText == keyMask(); }

    bool canTest() const { return !m_keyText.isEmpty() && !m_isTestingAPI && !m_isSaving; }
    bool canSave() const { return !m_keyText.isEmpty() && !m_isSaving; }

    // The sheet appears: the tab follows the selected family and the field is loaded.
    void sheetShown();
    // The user picks the other family.
    void selectTab(int tab);
    // The mask when the family's backend has a key, else empty; the result row is cleared.
    void loadKeyState();
    // Stores a new key (never the mask, never a blank one) and tests it; the answer arrives later.
    void testAPIKey();
    // Stores a new key (never the mask, never a blank one); saveFinished tells whether the sheet
    // may close: the key was stored, or the stored one was kept.
    void saveAPIKey();

signals:
    void keyTextChanged();
    void isTestingAPIChanged();
    void isSavingChanged();
    void saveFinished(bool sheetMayClose);
    void testResultChanged();
    void selectedTabChanged();

private:
    void setTesting(bool testing);
    void setSaving(bool saving);
    void keyChangedElsewhere();
    void setTestResult(std::optional<bool> result);

    QPointer<ChatViewModel> m_chat;
    QString m_keyText;
    bool m_maskShown = false;
    bool m_isTestingAPI = false;
    bool m_isSaving = false;
    std::optional<bool> m_testResult;
    int m_selectedTab = 0;
};

} // namespace zelvora

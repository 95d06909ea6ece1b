#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace zelvora {

class SettingsStore;

// The OpenRouter model catalogue of one model family and its current model, as the key-moments
// service offers them. The current model is shared through the setting "openrouter_selected_model".
class KeyMomentsModelCatalog {
public:
    using Model = QPair<QString, QString>; // id, name
    enum class Family { claude, openAI };

    static const QString selectedModelKey;   // "openrouter_selected_model"
    static const QString defaultClaudeModel; // "anthropic/claude-3-7-sonnet"
    static const QString defaultOpenAIModel; // "openai/gpt-4o"

    explicit KeyMomentsModelCatalog(SettingsStore& settings);

    static QList<Model> availableModels();
    QString getCurrentModel() const { return m_currentModel; }
    // A catalogue id becomes the current model; another id falls back to its family's default.
    void setModel(const QString& id);
    // Moves the current model into the family when it is not already there.
    void setServiceType(Family family);

private:
    void store(const QString& id);

    SettingsStore& m_settings;
    QString m_currentModel;
};

} // namespace zelvora

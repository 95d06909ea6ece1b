/*
 * Keeps one current model id, chosen from a fixed list of six OpenRouter ids, and mirrors it to
 * the setting under `selectedModelKey`. The constructor adopts the stored id only when it is in
 * the list; otherwise the current model stays at `defaultClaudeModel`. Each change made through
 * this object goes through `store`, which sets the member and the setting together. Another
 * instance reading the same key keeps its own cached current model until it is constructed again.
 */
#include "key_moments/KeyMomentsModelCatalog.h"

#include "key_moments/KeyMomentsLog.h"
#include "platform/SettingsStore.h"

namespace zelvora {

const QString KeyMomentsModelCatalog::selectedModelKey = QStringLiteral("openrouter_selected_model");
const QString KeyMomentsModelCatalog::defaultClaudeModel = QStringLiteral("anthropic/claude-3-7-sonnet");
const QString KeyMomentsModelCatalog::defaultOpenAIModel = QStringLiteral("openai/gpt-4o");

KeyMomentsModelCatalog::KeyMomentsModelCatalog(SettingsStore& settings)
    : m_settings(settings), m_currentModel(defaultClaudeModel)
{
    // An empty or unknown stored id leaves `m_currentModel` at the default set in the initialiser
    // list.
    const QString stored = settings.stringValue(selectedModelKey);
    for (const Model& model : availableModels()) {
        if (model.first == stored)
            m_currentModel = stored;
    }
}

QList<KeyMomentsModelCatalog::Model> KeyMomentsModelCatalog::availableModels()
{
    return {
        {QStringLiteral("anthropic/claude-3-7-sonnet"), QStringLiteral("Claude 3.7 Sonnet")},
        {QStringLiteral("anthropic/claude-3-5-sonnet"), QStringLiteral("Claude 3.5 Sonnet")},
        {QStringLiteral("anthropic/claude-3-opus"), QStringLiteral("Claude 3 Opus")},
        {QStringLiteral("openai/gpt-4o"), QStringLiteral("GPT-4o")},
        {QStringLiteral("openai/gpt-4-turbo"), QStringLiteral("GPT-4 Turbo")},
        {QStringLiteral("openai/gpt-3.5-turbo"), QStringLiteral("GPT-3.5 Turbo")},
    };
}

// The only writer of `m_currentModel` after construction, so the member and the setting change
// together.
void KeyMomentsModelCatalog::store(const QString& id)
{
    m_currentModel = id;
    m_settings.setValue(selectedModelKey, id);
}

void KeyMomentsModelCatalog::setModel(const QString& id)
{
    for (const Model& model : availableModels()) {
        if (model.first == id) {
            store(id);
            kmPlain(QStringLiteral("✅ Set OpenRouter model to: ") + id);
            return;
        }
    }
    // An id outside the list is never stored. Anything naming the "anthropic" family falls back to
    // `defaultClaudeModel`, and the "openai" family falls back to `defaultOpenAIModel`. An id
    // naming neither leaves the current model unchanged.
    kmPlain(QStringLiteral("⚠️ Invalid model ID: ") + id);
    if (id.contains(QLatin1String("anthropic")))
        store(defaultClaudeModel);
    else if (id.contains(QLatin1String("openai")))
        store(defaultOpenAIModel);
}

void KeyMomentsModelCatalog::setServiceType(Family family)
{
    // Family membership is a substring test on the id: "openai/gpt-4o" contains "openai". A model
    // already in the family is kept, so no setting is written.
    if (family == Family::claude && !m_currentModel.contains(QLatin1String("anthropic"))) {
        store(defaultClaudeModel);
        kmPlain(QStringLiteral("🔄 Switched to Claude model: ") + m_currentModel + QStringLiteral(" for Claude service type"));
    } else if (family == Family::openAI && !m_currentModel.contains(QLatin1String("openai"))) {
        store(defaultOpenAIModel);
        kmPlain(QStringLiteral("🔄 Switched to OpenAI model: ") + m_currentModel);
    }
}

} // namespace zelvora

/*
 * Maps each settings tab to the lowercase name log lines use.
 */
#include "app/SettingsTab.h"

namespace zelvora {

QString settingsTabName(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::user:
        return QStringLiteral("user");
    case SettingsTab::transcription:
        return QStringLiteral("transcription");
    case SettingsTab::updates:
        return QStringLiteral("updates");
    case SettingsTab::debug:
        return QStringLiteral("debug");
    }
    // Reached only by a value outside the enum, which reads as the first tab.
    return QStringLiteral("user");
}

} // namespace zelvora

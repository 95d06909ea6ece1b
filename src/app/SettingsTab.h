#pragma once

#include <QString>

namespace zelvora {

// The tabs of the settings window, in order.
enum class SettingsTab { user, transcription, updates, debug };

// The case name, as log lines show it ("user", "transcription", "updates", "debug").
QString settingsTabName(SettingsTab tab);

} // namespace zelvora

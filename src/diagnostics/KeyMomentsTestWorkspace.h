#pragma once

#include "diagnostics/KeyMomentsTestUtility.h"
#include "key_moments/KeyMomentsService.h"

#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

class SettingsStore;

// Where key-moments test runs happen: a transcript store and a key-moments service in a
// temporary folder, so that the synthetic projects, the extracted moments and their backup copies
// never reach the user's projects, and all of it is removed with the workspace. A project's own
// transcript is read from the user's store.
class KeyMomentsTestWorkspace {
public:
    using ReadTranscript = std::function<std::optional<QString>(const QString& projectId, int track)>;

    // A utility over a new workspace; the workspace goes when the last holder of the utility does.
    // `service` supplies the key and the HTTP client; its store and folders are replaced.
    // `folderPath`, when given, receives the temporary folder.
    static std::shared_ptr<KeyMomentsTestUtility> makeUtility(SettingsStore& settings, KeyMomentsService::Dependencies service,
                                                              ReadTranscript readUserTranscript, QString* folderPath = nullptr);
};

} // namespace zelvora

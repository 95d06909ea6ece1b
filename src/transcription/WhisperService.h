#pragma once

#include "transcription/WhisperBridgeAdapter.h"

#include <QString>

namespace zelvora {

// What the rest of the program calls for on-device transcription: forwards to the bridge adapter
// and adds `testInitialization`, a bounded blocking check that a model can be started.
class WhisperService {
public:
    static WhisperService& shared();
    explicit WhisperService(WhisperBridgeAdapter& bridgeAdapter, double testTimeoutSeconds = 15.0);

    bool initialize(const QString& modelName);
    WhisperBridgeAdapter::ProgressStreamPtr transcribe(const QString& audioPath, const QString& projectID, int audioTrack);
    // Sets the engine up with the model and waits (up to 15 s) until it is ready with that very
    // model; true when it is.
    bool testInitialization(const QString& modelName);

    WhisperBridgeAdapter& bridgeAdapter() { return m_bridgeAdapter; }

private:
    WhisperBridgeAdapter& m_bridgeAdapter;
    double m_testTimeoutSeconds;
};

} // namespace zelvora

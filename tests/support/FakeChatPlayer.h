#pragma once

#include "assistant/ChatPlayerBinding.h"

#include <QList>

namespace zelvora::testing {

// The workspace player as the chat sees it: a project name, a track and recorded seeks.
class FakeChatPlayer final : public ChatPlayerBinding {
public:
    QString currentProjectName() const override { return m_name; }
    int selectedAudioTrack() const override { return m_track; }
    bool hasPlayer() const override { return m_hasPlayer; }
    void seekExactly(double seconds) override { seeks.append(seconds); }

    void setProjectName(const QString& name)
    {
        m_name = name;
        emit currentProjectNameChanged(name);
    }
    void setTrack(int track) { m_track = track; }
    void setHasPlayer(bool has) { m_hasPlayer = has; }

    QList<double> seeks;

private:
    QString m_name;
    int m_track = 0;
    bool m_hasPlayer = true;
};

} // namespace zelvora::testing

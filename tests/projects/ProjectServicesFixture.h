#pragma once

#include "ProjectsTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectService.h"
#include "support/FakeClock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace zelvora::testing {

// The project file service on a temporary home folder, with its own settings, notification
// center and fake clock, and a transcript store that records what it is asked to do.
class ProjectServicesFixture : public ::testing::Test {
protected:
    QString root() const { return temp.filePath(QStringLiteral("home/Documents/Zelvora_Projects")); }

    QTemporaryDir temp;
    SettingsStore defaults;
    NotificationCenter center;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ProjectDirectoryManager directories{temp.filePath(QStringLiteral("home/Documents")),
                                        temp.filePath(QStringLiteral("home")), defaults, center, clock};
    RecordingTranscriptStore store;
    ProjectService service{directories, &store, clock};
};

} // namespace zelvora::testing

#pragma once

#include <QString>

namespace zelvora {

// A project id names a folder under the projects root, so it must be one safe path component:
// not empty, not "." or "..", no "/" or NUL, no leading "." (no hidden folders) and no leading
// ":" (a resource path to Qt's file classes). The rules are ProjectPath's.
// Every file operation of the transcript store checks its id with this first.
bool isSafeProjectId(const QString& projectId);

} // namespace zelvora

/*
 * Delegates the project-id check unchanged to ProjectPath's component rule.
 */
#include "transcript_store/ProjectIdCheck.h"

#include "platform/ProjectPath.h"

namespace zelvora {

bool isSafeProjectId(const QString& projectId)
{
    return ProjectPath::isSafeComponent(projectId);
}

} // namespace zelvora

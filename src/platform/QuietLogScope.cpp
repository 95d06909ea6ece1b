/*
 * Counts open scopes per thread; any count above zero makes isActive true.
 */
#include "platform/QuietLogScope.h"

namespace zelvora {

namespace {
thread_local int t_depth = 0;
}

QuietLogScope::QuietLogScope()
{
    ++t_depth;
}

QuietLogScope::~QuietLogScope()
{
    --t_depth;
}

bool QuietLogScope::isActive()
{
    return t_depth > 0;
}

} // namespace zelvora

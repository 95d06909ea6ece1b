/*
 * Hashes the id and the family's raw value, the fields operator== compares; name is left out.
 */
#include "assistant/AIModel.h"

namespace zelvora {

size_t qHash(const AIModel& model, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, model.id);
    return combine(seed, rawValue(model.serviceType));
}

} // namespace zelvora

#pragma once

#include "assistant/AIServiceType.h"

#include <QHashFunctions>
#include <QString>

namespace zelvora {

// A model the user can pick. Models are equal when id and family are equal; the name is only shown.
struct AIModel {
    QString id;   // provider-qualified, sent as the request's model
    QString name; // display name
    AIServiceType serviceType = AIServiceType::claude;

    friend bool operator==(const AIModel& a, const AIModel& b) { return a.id == b.id && a.serviceType == b.serviceType; }
    friend bool operator!=(const AIModel& a, const AIModel& b) { return !(a == b); }
};

size_t qHash(const AIModel& model, size_t seed = 0);

} // namespace zelvora

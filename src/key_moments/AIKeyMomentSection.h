#pragma once

#include "key_moments/AIKeyMoment.h"

#include <QList>
#include <QString>

namespace zelvora {

// A named stretch of the video with its moments, in the order of the model's answer.
// startTime and endTime are seconds; both 0 when the answer gave no time range.
struct AIKeyMomentSection {
    QString title;
    QList<AIKeyMoment> moments;
    double startTime = 0.0;
    double endTime = 0.0;

    AIKeyMomentSection(QString title, QList<AIKeyMoment> moments, double startTime, double endTime)
        : title(std::move(title)), moments(std::move(moments)), startTime(startTime), endTime(endTime)
    {
    }
};

using AIKeyMomentSections = QList<AIKeyMomentSection>;

} // namespace zelvora

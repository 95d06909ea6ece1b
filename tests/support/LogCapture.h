#pragma once

#include "platform/Log.h"

#include <QStringList>

#include <mutex>

namespace zelvora::testing {

// Captures every log line, from any thread, while it exists.
class LogCapture {
public:
    LogCapture()
    {
        setLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~LogCapture() { setLogSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Whether a line reads exactly `line`.
    bool hasLine(const QString& line) const { return lines().contains(line); }
    // Whether any line holds `fragment`.
    bool contains(const QString& fragment) const
    {
        for (const QString& line : lines()) {
            if (line.contains(fragment))
                return true;
        }
        return false;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace zelvora::testing

#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace zelvora {

// Runs an action on the GUI thread after a quiet period, keyed by a text: a new request under the
// same key cancels the pending one, so a burst of requests runs once, the delay after the last.
class UIDebounceManager : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultDelay = 0.5;

    static UIDebounceManager& shared();

    explicit UIDebounceManager(QObject* parent = nullptr);
    ~UIDebounceManager() override;

    // Returns at once. Without a delay the default of 0.5 s applies. Requests from other threads
    // are handed to the GUI thread first.
    void debounce(const QString& key, std::optional<double> delay, std::function<void()> action);
    void debounce(const QString& key, std::function<void()> action) { debounce(key, std::nullopt, std::move(action)); }

    bool isPending(const QString& key) const;
    int pendingCount() const;

private:
    void schedule(const QString& key, double delay, std::function<void()> action);

    QHash<QString, QTimer*> m_debounceTimers;
};

} // namespace zelvora

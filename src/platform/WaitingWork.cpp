#include "platform/WaitingWork.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <mutex>

namespace zelvora {

namespace {

std::mutex g_mutex;
QThreadPool* g_pool = nullptr;

// As the application object goes: the work still running ends first, as the global pool's does.
void endWaitingWork()
{
    QThreadPool* pool = nullptr;
    {
        std::lock_guard lock(g_mutex);
        pool = g_pool;
        g_pool = nullptr;
    }
    delete pool;
}

} // namespace

QThreadPool* waitingWorkPool()
{
    if (!QCoreApplication::instance())
        return nullptr;
    std::lock_guard lock(g_mutex);
    if (!g_pool) {
        g_pool = new QThreadPool;
        // Its threads mostly wait, so there may be more of them than there are cores.
        g_pool->setMaxThreadCount(32);
        qAddPostRoutine(endWaitingWork);
    }
    return g_pool;
}

void drainWaitingWork()
{
    QThreadPool* pool = nullptr;
    {
        std::lock_guard lock(g_mutex);
        pool = g_pool;
    }
    if (pool)
        pool->waitForDone();
}

bool drainWaitingWork(std::chrono::milliseconds bound)
{
    QThreadPool* pool = nullptr;
    {
        std::lock_guard lock(g_mutex);
        pool = g_pool;
    }
    return !pool || pool->waitForDone(int(std::min<std::chrono::milliseconds::rep>(bound.count(), INT_MAX)));
}

int waitingWorkCount()
{
    std::lock_guard lock(g_mutex);
    return g_pool ? g_pool->activeThreadCount() : 0;
}

QThreadPool* waitingWorkThreads()
{
    if (QThreadPool* pool = waitingWorkPool())
        return pool;
    return QThreadPool::globalInstance();
}

void runWaitingWork(std::function<void()> work)
{
    waitingWorkThreads()->start(std::move(work));
}

} // namespace zelvora

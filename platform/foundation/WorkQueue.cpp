/*
 * Runs posted tasks in order on a single worker thread that post() starts lazily and the
 * destructor joins. A mutex guards the task deque, the busy flag, the quit flag and the worker's
 * id. Two condition variables link the sides: mWork wakes the worker for new tasks or quitting,
 * and mIdle wakes waitUntilIdle once the deque is empty and no task is running.
 */
#include "platform/foundation/WorkQueue.h"
#include "platform/foundation/ThreadStart.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace platform {

WorkQueue::~WorkQueue() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The worker drains every queued task before it sees mQuit with an empty deque and
        // returns, so queued work is not dropped.
        mQuit = true;
    }
    mWork.notify_all();
    if (mWorker.joinable()) mWorker.join();
}

void WorkQueue::post(Task task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTasks.push_back(std::move(task));
        // The worker starts on the first non-empty post. Its id is recorded under the same lock
        // that isCurrent reads.
        if (!mWorker.joinable()) {
            mWorker = std::thread([this] {
                threadStarted();
                workerLoop();
            });
            mWorkerId = mWorker.get_id();
        }
    }
    mWork.notify_one();
}

bool WorkQueue::isCurrent() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWorker.joinable() && std::this_thread::get_id() == mWorkerId;
}

void WorkQueue::waitUntilIdle() {
    // Blocking here from a task of this queue would never return, because mBusy stays true while
    // the caller runs.
    if (isCurrent()) return;
    std::unique_lock<std::mutex> lock(mMutex);
    // Without mBusy, the deque is already empty while the last task runs, so this would return too
    // early.
    mIdle.wait(lock, [this] { return mTasks.empty() && !mBusy; });
}

void WorkQueue::workerLoop() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWork.wait(lock, [this] { return mQuit || !mTasks.empty(); });
        if (mTasks.empty()) return;  // quitting with nothing left
        Task task = std::move(mTasks.front());
        mTasks.pop_front();
        mBusy = true;
        // Tasks run unlocked, so other threads, and the task itself, can post without blocking.
        lock.unlock();
        // A failing task is reported and the queue goes on: nobody is there to catch it.
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "background task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "background task failed\n");
        }
        task = nullptr;  // captured state is released on the worker, before idle is announced
        lock.lock();
        mBusy = false;
        // Idle is announced only when nothing is queued, so a waiter isn't woken between two
        // queued tasks.
        if (mTasks.empty()) mIdle.notify_all();
    }
}

WorkQueue& backgroundQueue() {
    static WorkQueue queue;
    return queue;
}

}  // namespace platform

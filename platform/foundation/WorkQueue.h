#pragma once
// A serial background queue: tasks posted from any thread run one after the other, in post
// order, on a worker thread of the queue's own (started with the first post). For work that
// must stay off the main thread, such as file hand-offs or slow queries; results go back with
// mainQueue().post(). Not for the audio thread: post() locks and allocates.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class WorkQueue {
public:
    using Task = std::function<void()>;

    WorkQueue() = default;
    // Runs the tasks still queued, then joins the worker.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void post(Task task);
    // Blocks until every task posted before the call has run. Must not be called from a task of
    // this queue (it would wait for itself); returns at once there.
    void waitUntilIdle();
    // True on the queue's worker thread.
    bool isCurrent() const;

private:
    void workerLoop();

    mutable std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mIdle;
    std::deque<Task> mTasks;
    std::thread mWorker;
    std::thread::id mWorkerId;
    bool mBusy = false;
    bool mQuit = false;
};

// A process-wide background queue for work of ordinary priority.
WorkQueue& backgroundQueue();

}  // namespace platform

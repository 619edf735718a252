// Runs the tasks handed to it one after another, in the order they were handed over, off the caller's
// thread.
// Work that must be ready by a given moment, but that no one waits for yet, is handed to it in the
// order it will be needed: one worker beside the caller's thread keeps a second processor core busy
// without taking the caller's own core from it, as several workers at once would on two cores.
// A thread runs the tasks as long as there are any and then ends; a task handed over after that
// starts the next. Each starts on another processor than the one the caller runs on, where there is
// one: a new thread the system puts beside its creator, like a sleeping one woken by it, may take
// that processor from it, and the creator then waits for the next scheduler tick to run again.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace norvel {

class SerialWorker {
  public:
    SerialWorker() = default;
    // Runs every task handed over before, then ends.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs `task` after the tasks handed over before it; the future holds its result or what it threw.
    // Called by the worker's owner, or by a task of this worker, which then runs the new task after
    // its own.
    template <class Task>
    std::future<std::invoke_result_t<Task>> Post(Task task) {
        auto packaged = std::make_shared<std::packaged_task<std::invoke_result_t<Task>()>>(std::move(task));
        auto result = packaged->get_future();
        Enqueue([packaged] { (*packaged)(); });
        return result;
    }

  private:
    static void* ThreadMain(void* worker);
    void Enqueue(std::function<void()> task);
    void Start();
    void Run();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;  // a thread takes the tasks; it ends once there are none
    bool started_ = false;  // `thread_` is a thread that has not been joined
    pthread_t thread_{};
#ifdef __linux__
    // The owner's processors, which a thread may use once it runs; written before each start.
    bool restoreAffinity_ = false;
    cpu_set_t allowed_{};
#endif
};

// Waits for `result` of a worker's task on a thread that is about to go on with urgent work, such as a
// window's first frame: it keeps asking for up to `spin` before it sleeps. A thread that sleeps is
// woken by the worker onto the worker's own processor, where it may queue behind it until the next
// scheduler tick, milliseconds later; for a wait of a few milliseconds, asking keeps its processor.
template <class Future>
void AwaitOnThisProcessor(const Future& result,
                          std::chrono::steady_clock::duration spin = std::chrono::milliseconds(50)) {
    const auto until = std::chrono::steady_clock::now() + spin;
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= until) {
            result.wait();
            return;
        }
    }
}

}  // namespace norvel

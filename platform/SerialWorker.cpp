#include "platform/SerialWorker.h"

#include <sched.h>

#include <system_error>

namespace norvel {

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(mutex_);
        if (!started_) {
            return;
        }
        ending_ = true;
    }
    handedOver_.notify_one();
    pthread_join(thread_, nullptr);
}

void SerialWorker::Enqueue(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!started_) {
            try {
                Start();
            } catch (...) {
                tasks_.pop_back();
                throw;
            }
            started_ = true;
            return;  // the new thread finds the task without being woken
        }
    }
    handedOver_.notify_one();
}

// Called with the lock held.
void SerialWorker::Start() {
    auto arguments = std::make_unique<StartArguments>();
    arguments->worker = this;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
#ifdef __linux__
    arguments->restore =
        pthread_getaffinity_np(pthread_self(), sizeof arguments->allowed, &arguments->allowed) == 0;
    const int here = sched_getcpu();
    if (arguments->restore && here >= 0 && CPU_COUNT(&arguments->allowed) > 1 &&
        CPU_ISSET(here, &arguments->allowed)) {
        cpu_set_t elsewhere = arguments->allowed;
        CPU_CLR(here, &elsewhere);
        pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere);
    }
#endif
    const int error = pthread_create(&thread_, &attributes, &SerialWorker::ThreadMain, arguments.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start a worker thread");
    }
    static_cast<void>(arguments.release());  // the thread owns them now
}

void* SerialWorker::ThreadMain(void* argument) {
    const std::unique_ptr<StartArguments> start(static_cast<StartArguments*>(argument));
#ifdef __linux__
    if (start->restore) {
        pthread_setaffinity_np(pthread_self(), sizeof start->allowed, &start->allowed);
    }
#endif
    start->worker->Run();
    return nullptr;
}

void SerialWorker::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            handedOver_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace norvel

#include "platform/SerialWorker.h"

#include <system_error>

namespace norvel {

SerialWorker::~SerialWorker() {
    // Only the owner starts threads, and it hands over no task any more: the thread running, if any,
    // ends once it has run the rest, the tasks it hands over itself included.
    if (started_) {
        pthread_join(thread_, nullptr);
    }
}

void SerialWorker::Enqueue(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (running_) {
        return;  // the running thread takes it before it ends
    }
    if (started_) {
        // The last thread has ended its work; it may still be on its way out.
        pthread_join(thread_, nullptr);
        started_ = false;
    }
    try {
        Start();
    } catch (...) {
        tasks_.pop_back();
        throw;
    }
    started_ = true;
    running_ = true;
}

// Called with the lock held, when no thread runs.
void SerialWorker::Start() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
#ifdef __linux__
    restoreAffinity_ = pthread_getaffinity_np(pthread_self(), sizeof allowed_, &allowed_) == 0;
    const int here = sched_getcpu();
    if (restoreAffinity_ && here >= 0 && CPU_COUNT(&allowed_) > 1 && CPU_ISSET(here, &allowed_)) {
        cpu_set_t elsewhere = allowed_;
        CPU_CLR(here, &elsewhere);
        pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere);
    }
#endif
    const int error = pthread_create(&thread_, &attributes, &SerialWorker::ThreadMain, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start a worker thread");
    }
}

void* SerialWorker::ThreadMain(void* worker) {
    auto* self = static_cast<SerialWorker*>(worker);
#ifdef __linux__
    if (self->restoreAffinity_) {
        pthread_setaffinity_np(pthread_self(), sizeof self->allowed_, &self->allowed_);
    }
#endif
    self->Run();
    return nullptr;
}

void SerialWorker::Run() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                running_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace norvel

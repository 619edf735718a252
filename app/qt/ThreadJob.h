// Work off the window's thread whose result the window takes on its own thread: the data check, the
// notice pictures' decode and the disk service's jobs. One shape for all of them, so that each is
// started, ended and cleaned up the same way.
#pragma once

#include <QObject>
#include <QThread>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace norvel {

class ThreadJob {
  public:
    // `owner` is the object whose thread takes the results; it outlives the job.
    explicit ThreadJob(QObject* owner) : owner_(owner) {}
    ThreadJob(const ThreadJob&) = delete;
    ThreadJob& operator=(const ThreadJob&) = delete;
    // Waits for work still running: it may use what its owner lent it. Its result is dropped.
    ~ThreadJob() {
        if (thread_) {
            thread_->wait();
        }
    }

    // From Start until its `done` is called.
    bool Running() const { return thread_ != nullptr; }

    // Runs `work` on a thread of its own; once that thread has ended, `done` gets its result on the
    // owner's thread, when the job no longer counts as running (so `done` may start the next one).
    // Not while the job is running.
    template <typename Work, typename Done>
    void Start(Work work, Done done) {
        using Result = std::invoke_result_t<Work&>;
        auto result = std::make_shared<std::optional<Result>>();
        thread_.reset(
            QThread::create([work = std::move(work), result]() mutable { result->emplace(work()); }));
        QObject::connect(thread_.get(), &QThread::finished, owner_,
                         [this, result, done = std::move(done)]() mutable {
                             thread_->wait();
                             thread_.reset();
                             done(std::move(**result));
                         });
        thread_->start();
    }

  private:
    QObject* owner_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace norvel

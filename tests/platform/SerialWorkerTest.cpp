// The start-up worker: tasks run one at a time in the order handed over, on one thread of its own,
// which may use every processor its creator may.
#include "platform/SerialWorker.h"

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norvel {
namespace {

TEST(SerialWorker, RunsEveryTaskInTheOrderHandedOverOnOneThreadOfItsOwn) {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    const auto note = [&](int n) {
        const std::lock_guard lock(mutex);
        order.push_back(n);
        threads.push_back(std::this_thread::get_id());
    };
    std::promise<void> release;
    std::future<int> answer;
    std::future<void> failed;
    {
        SerialWorker worker;
        // The first task holds the worker until everything else has been handed over.
        worker.Post([&, held = release.get_future()] {
            held.wait();
            note(1);
        });
        worker.Post([&] {
            note(2);
            // Handed over by a task of its own: runs after the tasks already waiting.
            worker.Post([&] { note(5); });
        });
        answer = worker.Post([&] {
            note(3);
            return 42;
        });
        failed = worker.Post([] { throw std::runtime_error("task failed"); });
        worker.Post([&] { note(4); });
        release.set_value();
        EXPECT_EQ(answer.get(), 42);
    }  // the end runs what is still waiting, the task handed over last included
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    for (const std::thread::id id : threads) {
        EXPECT_EQ(id, threads.front());
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_THROW(failed.get(), std::runtime_error);

    // A worker never handed a task ends at once.
    { const SerialWorker idle; }
}

#ifdef __linux__
// The worker starts away from its creator's processor, but is not kept there: once it runs, it may
// use every processor its creator may.
TEST(SerialWorker, MayUseEveryProcessorOfItsCreator) {
    cpu_set_t creator;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof creator, &creator), 0);
    SerialWorker worker;
    const cpu_set_t used = worker
                               .Post([] {
                                   cpu_set_t mine;
                                   CPU_ZERO(&mine);
                                   pthread_getaffinity_np(pthread_self(), sizeof mine, &mine);
                                   return mine;
                               })
                               .get();
    EXPECT_TRUE(CPU_EQUAL(&used, &creator)) << CPU_COUNT(&used) << " of " << CPU_COUNT(&creator);
}
#endif

TEST(AwaitOnThisProcessor, ReturnsOnceTheResultIsThereWhetherItAsksOrSleeps) {
    SerialWorker worker;
    for (const auto spin : {std::chrono::milliseconds(0), std::chrono::milliseconds(5000)}) {
        std::promise<void> release;
        std::atomic<bool> done{false};
        const std::shared_future<void> result = worker
                                                    .Post([&done, held = release.get_future()] {
                                                        held.wait();
                                                        done = true;
                                                    })
                                                    .share();
        std::thread releaser([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release.set_value();
        });
        AwaitOnThisProcessor(result, spin);
        EXPECT_TRUE(done);
        releaser.join();
    }
}

}  // namespace
}  // namespace norvel

/*
 * Runs work on a new thread while the caller polls every 20 ms, serving host requests and
 * refreshing *stop between waits, until the worker sets done under the mutex; then it joins and
 * returns the work's result.
 */
#include "media/ffmpeg/serving_call.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

int call_while_serving(const source_host& host, std::atomic<bool>* stop,
                       const std::function<int()>& work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int result = 0;
    stop->store(host.stop_wanted());
    // Shutdown signals stay with the calling thread, whose waits they cut short.
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGQUIT}) sigaddset(&block, s);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    std::thread worker([&] {
        const int r = work();
        std::lock_guard<std::mutex> lock(mutex);
        result = r;
        done = true;
        finished.notify_one();
    });
    // Restoring the old mask right after the spawn leaves only the worker with the signals
    // blocked.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
        lock.unlock();
        host.serve_requests();
        stop->store(host.stop_wanted());
        lock.lock();
    }
    lock.unlock();
    worker.join();
    return result;
}

// Critical sections, the driver's mutex and the clock: built on the standard
// library alone, so they serve every operating system.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace platform {

struct CriticalSection {
    std::recursive_mutex lock;
};

std::unique_ptr<CriticalSection, void (*)(CriticalSection*)> make_critical_section() {
    return {new CriticalSection, [](CriticalSection* section) { delete section; }};
}

void enter(CriticalSection& section) {
    section.lock.lock();
}
void leave(CriticalSection& section) {
    section.lock.unlock();
}

// Not a std::mutex alone: the driver takes it in one call and may release it
// in a later call on another thread, which a std::mutex forbids.
struct Mutex {
    std::mutex guard;
    std::condition_variable freed;
    bool taken = false;
};

std::unique_ptr<Mutex, void (*)(Mutex*)> make_mutex() {
    return {new Mutex, [](Mutex* mutex) { delete mutex; }};
}

void wait(Mutex& mutex) {
    std::unique_lock hold(mutex.guard);
    mutex.freed.wait(hold, [&] { return !mutex.taken; });
    mutex.taken = true;
}

void release(Mutex& mutex) {
    {
        std::lock_guard hold(mutex.guard);
        mutex.taken = false;
    }
    mutex.freed.notify_one();
}

std::int64_t now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

void sleep_milliseconds(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform

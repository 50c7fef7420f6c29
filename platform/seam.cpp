/*
 * Counts system calls by kind and decides which of them should fail, so that error paths can be
 * driven on purpose. fail_call and on_call store an absolute call number, and take_slow compares
 * each new call with it. One guard protects the shared state, but hooks run with it released.
 */
#include "platform/seam.h"

#include <array>
#include <mutex>

namespace platform {
namespace seam {

std::atomic<bool> watching{false};

namespace {

struct Fault {
    int at = 0;  // call number that fails; 0 when unarmed
    int error = 0;
    bool sticky = false;
};

struct Hook {
    int at = 0;  // call number it runs before; 0 when unarmed
    std::function<void()> run;
};

struct State {
    std::mutex guard;
    std::array<int, static_cast<int>(CallKind::kCount)> calls{};
    std::array<Fault, static_cast<int>(CallKind::kCount)> faults{};
    std::array<Hook, static_cast<int>(CallKind::kCount)> hooks{};
};

State& state() {
    static State s;
    return s;
}

int index_of(CallKind kind) {
    return static_cast<int>(kind);
}

}  // namespace

int take_slow(CallKind kind) {
    State& s = state();
    std::unique_lock hold(s.guard);
    const int call = ++s.calls[index_of(kind)];
    Hook& hook = s.hooks[index_of(kind)];
    if (hook.at != 0 && call == hook.at) {
        // Run outside the guard: the hook may make calls of its own on other threads.
        std::function<void()> run = std::move(hook.run);
        // Disarmed before it runs, so it fires once and may arm a successor.
        hook = {};
        hold.unlock();
        run();
        hold.lock();
    }
    // Read after the hook, so a hook that clears the faults spares this very call.
    const Fault& fault = s.faults[index_of(kind)];
    if (fault.at == 0) return 0;
    const bool hit = fault.sticky ? call >= fault.at : call == fault.at;
    return hit ? fault.error : 0;
}

}  // namespace seam

void fail_call(CallKind kind, int n, int error, bool sticky) {
    // An error of 0 would mean "make the real call", so such a request is ignored.
    if (kind == CallKind::kCount || n < 1 || error == 0) return;
    seam::State& s = seam::state();
    std::lock_guard hold(s.guard);
    const int i = seam::index_of(kind);
    // With 3 calls counted and n = 2, call 5 fails.
    s.faults[i] = {s.calls[i] + n, error, sticky};
    seam::watching.store(true, std::memory_order_relaxed);
}

void on_call(CallKind kind, int n, std::function<void()> hook) {
    if (kind == CallKind::kCount || n < 1 || !hook) return;
    seam::State& s = seam::state();
    std::lock_guard hold(s.guard);
    const int i = seam::index_of(kind);
    s.hooks[i] = {s.calls[i] + n, std::move(hook)};
    seam::watching.store(true, std::memory_order_relaxed);
}

void clear_faults() {
    seam::State& s = seam::state();
    std::lock_guard hold(s.guard);
    s.calls.fill(0);
    s.faults.fill({});
    s.hooks.fill({});
    // Clearing also starts the counting, so calls_made works with no fault armed.
    seam::watching.store(true, std::memory_order_relaxed);
}

int calls_made(CallKind kind) {
    if (kind == CallKind::kCount) return 0;
    seam::State& s = seam::state();
    std::lock_guard hold(s.guard);
    return s.calls[seam::index_of(kind)];
}

}  // namespace platform

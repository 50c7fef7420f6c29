/*
 * Decides what a press of the interrupt key does from three atomics: the connection that is
 * running, the prompt flag and a count of presses. Callers set them around statements and prompts,
 * and on_key reads them. A new statement or a waiting prompt starts the count again;
 * take_interrupt reads and clears it in one step.
 */
#include "orvosql/interrupt.h"

#include <atomic>
#include <csignal>

#include "platform/platform.h"

namespace orvosql {
namespace {

std::atomic<sqlite3*> running{nullptr};
std::atomic<bool> at_prompt{false};
std::atomic<int> presses{0};
// Lock-free atomics may be used in a signal handler, which on_key can be run from.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<sqlite3*>::is_always_lock_free);

void on_key() {
    const int pressed = ++presses;
    if (sqlite3* db = running.load()) {
        // A statement that does not come back to SQLite cannot be cancelled:
        // the second press ends orvosql.
        if (pressed > 1) platform::end_by_interrupt();
        sqlite3_interrupt(db);
        return;
    }
    if (!at_prompt.load()) platform::end_by_interrupt();
}

}  // namespace

void catch_interrupts() {
    platform::on_interrupt(on_key);
}

void statement_running(sqlite3* db) {
    // Zeroed before running is set, so that an earlier press is not taken for the first of two on
    // this statement.
    presses = 0;
    running = db;
}

void statement_done() {
    running = nullptr;
}

void prompt_waiting(bool waiting) {
    if (waiting) presses = 0;
    at_prompt = waiting;
}

bool take_interrupt() {
    return presses.exchange(0) > 0;
}

}  // namespace orvosql

/*
 * Cuts text that is too long without reporting it: capacity 4 turns "ABCDE" into "ABC" plus the
 * terminator.
 */
#include "query/records.h"

#include <cstring>

namespace query {

void copy_text(char* field, std::size_t capacity, std::string_view text) {
    if (field == nullptr || capacity == 0) return;
    const std::size_t count = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(field, text.data(), count);
    field[count] = '\0';
}

}  // namespace query

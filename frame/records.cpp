/*
 * Cuts and terminates text for fixed-width fields.
 */
#include "frame/records.h"

namespace frame {

void copy_text(char* field, std::size_t capacity, std::string_view text) {
    // With capacity 0, capacity - 1 would wrap to a huge size.
    if (field == nullptr || capacity == 0) return;
    const std::size_t count = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(field, count);
    field[count] = '\0';
}

}  // namespace frame

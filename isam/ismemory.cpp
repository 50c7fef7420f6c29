/*
 * Sizes byte blocks through the vector itself and turns a failed allocation into a failed check,
 * so callers see no bad_alloc from here.
 */
#include "isam/ismemory.h"

#include <new>

namespace isam {

void allocate_block(IsamFile& file, std::vector<std::uint8_t>& block, std::size_t size) {
    try {
        block.assign(size, 0);
    } catch (const std::bad_alloc&) {
        check_failed(file, "ismemory", 30);
    }
}

void resize_block(IsamFile& file, std::vector<std::uint8_t>& block, std::size_t size) {
    try {
        block.resize(size, 0);
    } catch (const std::bad_alloc&) {
        check_failed(file, "ismemory", 41);
    }
}

void release_block(std::vector<std::uint8_t>& block) {
    block.clear();
    // clear alone would leave the capacity allocated.
    block.shrink_to_fit();
}

}  // namespace isam

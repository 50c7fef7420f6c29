// The builder of a new, empty ISAM file set, for tools, tests and the sample
// database; the engine itself never creates index or data files.
//
// Node layout of a new index file: node 1 the dictionary, then the
// key-description nodes, then one empty root (used 2, level 0) per index.
// The data file is created empty, and not at all for record length 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isam/isam.h"

namespace isam {

struct BuildSpec {
    std::uint32_t record_length = 0;
    std::uint32_t node_size = 1024;
    std::uint32_t serial_width = 4;
    std::uint32_t max_length = 0;  // variable-length files only
    std::uint16_t file_flags = 0;
    bool zero_part_first = false;  // store a zero-part description before the keys
    std::vector<KeyDescriptor> keys;
};

// Creates base + ".idx" (and ".dat"). Returns 0, or: 102 for a bad size,
// length or flag; 103 for a key description the engine would refuse; 17
// (EEXIST) when the index or data file exists already; a system error number when a
// file cannot be written. On failure a partly written index file is removed.
int build_file_set(std::string_view base, const BuildSpec& spec);

// The bytes of a new index file for spec (no checks).
std::vector<std::uint8_t> build_index_image(const BuildSpec& spec);

// 0, 102 or 103 as build_file_set would answer before writing.
int check_build_spec(const BuildSpec& spec);

}  // namespace isam

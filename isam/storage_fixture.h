// Test fixture for the storage modules: a fresh index file holding only a
// dictionary (highest node 1, no keys), an empty data file, and a handle set
// up on them as open would, without the B-tree, plus its lock file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/isfile.h"
#include "isam/islock.h"
#include "isam/isrefresh.h"
#include "isam/issystem.h"
#include "isam/isvar.h"

namespace isam::testing {

// Shape of the file to build. A max_length of 0 means fixed-length records; any other value makes
// the handle a variable-length one.
struct StorageSetup {
    std::uint32_t node_size = 1024;
    std::uint16_t record_length = 16;
    std::uint16_t max_length = 0;
    std::uint16_t file_flags = 0;
};

// Two random numbers in the name keep test runs that go on at the same time out of each other's
// files.
inline std::string make_temp_dir() {
    std::random_device seed;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("isamtest" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Reads what is on disk now, not what a handle still buffers. A file that cannot be opened gives
// an empty vector, just as an empty file does.
inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, because EOF must stay distinct from the byte 0xFF.
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

// Replaces the whole file. A failed open ends only this function and marks the test as failed; the
// caller goes on.
inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Runs body as one modifying step (no locks) and writes back; false on failure.
template <class Body>
bool modify(IsamFile& file, Body&& body) {
    // The refresh comes first so that body works on the current state of the file, and write_back
    // comes last because body's changes would otherwise stay in the handle.
    return run(file, OperationKind::kOpenClose, [&](IsamFile& f) {
        refresh(f);
        body(f);
        write_back(f);
    });
}

// Builds the files and the handle by hand, so storage code can be tested without the open call. A
// test calls build first; file is null until then.
class StorageTest : public ::testing::Test {
protected:
    void build(const StorageSetup& setup) {
        dir = make_temp_dir();
        base = dir + "/t";
        std::vector<std::uint8_t> dictionary(setup.node_size, 0);
        DictionaryFields fields;
        fields.node_size = setup.node_size;
        fields.record_length = setup.record_length;
        fields.max_length = setup.max_length;
        fields.file_flags = setup.file_flags;
        encode_dictionary(fields, dictionary.data());
        // The dictionary is itself node 1, so a file with nothing else has 1 as its highest node
        // and is exactly one node long.
        store4(dictionary.data() + kDictHighestNode, 1);
        write_bytes(base + ".idx", dictionary);
        write_bytes(base + ".dat", {});
        open_handle(setup);
    }

    // Sets the handle up from the same setup that build wrote to disk. The mode and state bits
    // must agree with the file flags in the dictionary.
    void open_handle(const StorageSetup& setup) {
        file = std::make_unique<IsamFile>();
        file->mode = 2;
        file->node_size = setup.node_size;
        file->record_length = setup.record_length;
        file->max_length = setup.max_length;
        file->file_flags = setup.file_flags;
        if (setup.file_flags & kFileKeyMask) file->mode |= kKeyMaskMode;
        if (setup.file_flags & kFileNoReuse) file->state |= kStateNoReuse;
        if (setup.max_length) file->mode |= kVariableLength;
        if (setup.file_flags & kFileCompress) file->mode |= kCompressedMode;
        // A slot is the record plus 1 byte, 6 more for variable length and 4 more for a key mask.
        // A 16-byte record takes 17 bytes, 23 when variable, and 27 with both.
        file->slot_size = setup.record_length + 1 + (setup.max_length ? 6 : 0) +
                          (setup.file_flags & kFileKeyMask ? 4 : 0);
        file->dictionary.assign(setup.node_size, 0);
        file->record.assign(file->slot_size, 0);
        // The order matters: the dictionary can be read only once the index is open, and the lock
        // id is drawn after the lock file exists.
        bool opened = run(*file, OperationKind::kOpenClose, [&](IsamFile& f) {
            open_kind(f, FileKind::kIndex, base + ".idx");
            open_kind(f, FileKind::kData, base + ".dat");
            create_kind(f, FileKind::kLock, base + ".lck");
            draw_lock_id(f);
            read_dictionary(f);
            if (f.max_length) prepare_variable(f);
        });
        ASSERT_TRUE(opened) << file->error_number;
    }

    // The handle may be missing if setup failed early. Files are closed before they are removed,
    // and the directory goes last because it must be empty.
    void TearDown() override {
        if (file) {
            close_kind(*file, FileKind::kIndex);
            close_kind(*file, FileKind::kData);
            close_kind(*file, FileKind::kLock);
        }
        std::remove((base + ".idx").c_str());
        std::remove((base + ".dat").c_str());
        std::remove((base + ".lck").c_str());
        std::remove(dir.c_str());
    }

    // Copies node n from the disk file, counting from 1: with 1024-byte nodes, node 2 is bytes
    // 1024 to 2047. The result is empty when the file ends before the node does.
    std::vector<std::uint8_t> node(std::uint32_t n) {
        std::vector<std::uint8_t> all = file_bytes(base + ".idx");
        std::size_t at = std::size_t{n - 1} * file->node_size;
        if (all.size() < at + file->node_size) return {};
        return {all.begin() + static_cast<long>(at),
                all.begin() + static_cast<long>(at + file->node_size)};
    }

    std::string dir;
    std::string base;
    std::unique_ptr<IsamFile> file;
};

}  // namespace isam::testing

// Test fixture for the record operations and the access layer: file sets made
// by the builder in a temporary folder, used through isam.h.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isam/btree_fixture.h"
#include "isam/isam.h"
#include "isam/isbuild.h"

namespace isam::testing {

class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        isam_init();
        dir = make_temp_dir();
        base = dir + "/f";
    }

    void TearDown() override {
        for (int fd : opened) isam_close(fd);
        for (const char* suffix : {".idx", ".dat", ".lck", ".lnk", ".aud"}) {
            std::remove((base + suffix).c_str());
        }
        std::remove(dir.c_str());
    }

    void create(const BuildSpec& spec) {
        record_length = spec.max_length ? spec.max_length : spec.record_length;
        ASSERT_EQ(build_file_set(base, spec), 0);
    }

    int open(std::int32_t mode = ISAM_INOUT) {
        int fd = isam_open(base.c_str(), mode);
        if (fd >= 0) opened.push_back(fd);
        return fd;
    }

    void close(int fd) {
        EXPECT_EQ(isam_close(fd), 0);
        opened.erase(std::remove(opened.begin(), opened.end(), fd), opened.end());
    }

    // A record buffer holding text, blank-padded to the record length.
    std::vector<std::uint8_t> rec(const std::string& text) const {
        std::vector<std::uint8_t> r(record_length, ' ');
        std::copy_n(text.begin(), std::min(text.size(), r.size()), r.begin());
        return r;
    }

    std::string text(const std::vector<std::uint8_t>& r, std::size_t n) const {
        return std::string(r.begin(), r.begin() + static_cast<long>(std::min(n, r.size())));
    }

    // Reads with mode and returns the first n bytes, or "err N".
    std::string read(int fd, int mode, std::size_t n, const std::string& key = "") {
        std::vector<std::uint8_t> r = rec(key);
        if (isam_read(fd, r.data(), mode) != 0) return "err " + std::to_string(*isam_error_of(fd));
        return text(r, n);
    }

    int write(int fd, const std::string& text) {
        std::vector<std::uint8_t> r = rec(text);
        return isam_write(fd, r.data());
    }

    std::string dir;
    std::string base;
    std::uint32_t record_length = 0;
    std::vector<int> opened;
};

}  // namespace isam::testing

// The consistency checker of an ISAM file set: reads the dictionary, every
// key-description node, every B-tree, both free lists, the fragment store and
// every data slot, straight from the files and without the operation frame,
// and lists each rule the files break. Nothing is written.
//
// The files are untrusted: every count and pointer read from them is checked
// before it is used, every chain is walked with a record of what it has
// visited, so a corrupt file gives problems, never a read outside a buffer or
// an endless walk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace isam {

enum class CheckStatus {
    kSound = 0,       // no problem found
    kProblems = 1,    // problems lists what is wrong
    kUnreadable = 2,  // the files could not be opened or have no usable dictionary
};

struct CheckReport {
    CheckStatus status = CheckStatus::kSound;
    std::vector<std::string> problems;  // one line each; the reason when unreadable
    std::size_t indexes = 0;            // key descriptions with parts
    std::size_t records = 0;            // live records
    bool unlocked = false;              // the lock file could not be used: checked without locks
};

// Called now and then on a long check: what it is doing, and how far.
using CheckProgress =
    std::function<void(const char* stage, std::uint64_t done, std::uint64_t total)>;

struct CheckOptions {
    // Take the shared locks (islive.h). A program that holds the set
    // exclusively passes false, since its own lock would keep the check out.
    bool lock = true;
    CheckProgress progress;
};

// Checks the file set named by base (without suffix, ".lnk" redirection
// applied). The files are copied first, under the shared lock, so a live
// file is checked as it stood between two writes and writers wait for one
// chunk of the copy at most; the check then reads only the copy.
CheckReport check_file(std::string_view base, const CheckOptions& options = {});

}  // namespace isam

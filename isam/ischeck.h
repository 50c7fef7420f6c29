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
};

// Checks the file set named by base (without suffix, ".lnk" redirection applied).
CheckReport check_file(std::string_view base);

}  // namespace isam

// orvoisam exec BASE [--mode M]: opens the file through the access layer and
// runs one command per line from stdin, printing "ok RECNUM [...]" or
// "err ERRNO" for each:
//   write HEX | rewrite HEX | delete | read MODE [lock] [HEX]
//   start KEYINFO LENGTH MODE [HEX] | goto RECNUM | release | unlock | keyinfo N
// MODE is one of first, last, next, prev, current, equal, greater, gteq.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "tools/keyspec.h"
#include "tools/orvoisam.h"
#include "tools/record_text.h"

namespace tools {
namespace {

// A name's position here is the mode number handed to isam_read and isam_start, so the order must
// match the mode constants: "equal" is 5.
const char* const kModeNames[] = {"first",   "last",  "next",    "prev",
                                  "current", "equal", "greater", "gteq"};

int mode_of(const std::string& name) {
    for (int m = 0; m < 8; ++m) {
        if (name == kModeNames[m]) return m;
    }
    return -1;
}

// One open file and one record buffer, shared by all commands of a run. The buffer gets its size
// once, after the open, and fill keeps that size.
struct Session {
    int fd;
    std::vector<std::uint8_t> record;
};

// The record buffer, filled from hex when given (zero-padded).
bool fill(Session& s, const std::string& hex) {
    // Cleared first so that nothing of the previous record shows behind a shorter one: after
    // "4142" the buffer holds 41 42 and then zeros.
    std::fill(s.record.begin(), s.record.end(), std::uint8_t{0});
    if (hex.empty()) return true;
    std::vector<std::uint8_t> bytes;
    if (!from_hex(hex, &bytes) || bytes.size() > s.record.size()) return false;
    std::copy(bytes.begin(), bytes.end(), s.record.begin());
    return true;
}

std::string keyinfo_text(Session& s, int number, int* result) {
    // Number 0 asks the same call for the dictionary instead of a key. The text is built even when
    // the call fails; run_exec prints it only for a result of 0.
    if (number == 0) {
        DictionaryInfo info{};
        *result = isam_keyinfo(s.fd, &info, 0);
        // Only the low 16 bits are printed, so a count with its sign bit set shows as positive:
        // -32765 would print as 32771.
        return " keys=" + std::to_string(info.key_count & 0xFFFF) +
               " length=" + std::to_string(info.record_length) +
               " node=" + std::to_string(info.node_size) +
               " records=" + std::to_string(info.record_count);
    }
    KeyDescriptor key{};
    *result = isam_keyinfo(s.fd, &key, number);
    return " " + format_key_spec(key) + " root=" + std::to_string(key.root_node);
}

// Runs one command; -2 for a line that is not a command.
int execute(Session& s, std::istringstream& words, std::string* extra) {
    // Words missing from the line stay empty, and atoi turns an empty word into 0, so a bare
    // "keyinfo" shows the dictionary.
    std::string verb, a, b, c, d;
    words >> verb >> a >> b >> c >> d;
    if (verb == "write" || verb == "rewrite") {
        if (!fill(s, a)) return -2;
        return verb == "write" ? isam_write(s.fd, s.record.data())
                               : isam_rewrite(s.fd, s.record.data());
    }
    if (verb == "delete") return isam_delete(s.fd);
    if (verb == "release") return isam_release(s.fd);
    if (verb == "unlock") return isam_unlock(s.fd);
    if (verb == "goto") return isam_goto(s.fd, std::atoi(a.c_str()));
    if (verb == "keyinfo") {
        int result;
        *extra = keyinfo_text(s, std::atoi(a.c_str()), &result);
        return result;
    }
    if (verb == "read") {
        int mode = mode_of(a);
        // "read equal lock 30303031" has its hex in the third word, "read equal 30303031" in the
        // second. The word "lock" can't be mistaken for hex.
        bool lock = b == "lock";
        if (mode < 0 || !fill(s, lock ? c : b)) return -2;
        int result = isam_read(s.fd, s.record.data(), mode | (lock ? ISAM_LOCK : 0));
        // The size is asked for after the read, because in a variable-length file it is that of
        // the record just read.
        if (result == 0) *extra = " " + to_hex(s.record.data(), record_size(s.fd));
        return result;
    }
    if (verb == "start") {
        int mode = mode_of(c);
        if (mode < 0 || !fill(s, d)) return -2;
        KeyDescriptor key{};
        int number = std::atoi(a.c_str());
        // KEYINFO 0 skips the lookup and starts with the empty descriptor. A failed lookup returns
        // -1, not -2, so that the file's own error number is printed.
        if (number != 0 && isam_keyinfo(s.fd, &key, number) != 0) return -1;
        return isam_start(s.fd, &key, std::atoi(b.c_str()), s.record.data(), mode);
    }
    return -2;
}

}  // namespace

int run_exec(const Arguments& args) {
    if (args.size() != 1 && !(args.size() == 3 && args[1] == "--mode")) return 2;
    // Base 0 lets the mode be written in decimal, hex or octal: 0x10 is 16 and 010 is 8.
    std::int32_t mode = args.size() == 3
                            ? static_cast<std::int32_t>(std::strtol(args[2].c_str(), nullptr, 0))
                            : ISAM_INOUT;
    isam_init();
    std::string base = set_base(args[0]);
    Session s{isam_open(base.c_str(), mode), {}};
    // Without a handle there is no isam_error_of to ask, so the global error is used here.
    if (s.fd < 0) {
        std::fprintf(stderr, "orvoisam exec: cannot open %s: error %d\n", base.c_str(),
                     static_cast<int>(isam_last_error));
        return 1;
    }
    s.record.assign(record_buffer_size(s.fd) + 1, 0);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string extra;
        int result = execute(s, words, &extra);
        // A refused line did not reach the engine with its command, so the handle's error number
        // would not describe it.
        if (result == -2) {
            std::printf("err %d\n", ISAM_EBADARG);
        } else if (result == 0) {
            std::printf("ok %d%s\n", static_cast<int>(*isam_recnum_of(s.fd)), extra.c_str());
        } else {
            std::printf("err %d\n", static_cast<int>(*isam_error_of(s.fd)));
        }
        // Output to a pipe is block-buffered; without the flush, a program that waits for each
        // answer before sending the next command would hang.
        std::fflush(stdout);
    }
    isam_close(s.fd);
    return 0;
}

}  // namespace tools

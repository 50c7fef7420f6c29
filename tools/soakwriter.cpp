// soakwriter BASE LOW HIGH SEED: one engine writer of the soak test
// (scripts/soak). It owns the customer numbers LOW to HIGH of a file set laid
// out as the sample's SALES.CUSTOMER and, until SIGTERM, inserts, rewrites,
// deletes and reads them back through the access layer, checking every read
// against what it last wrote; now and then it walks the whole of key 1 and
// checks its order and the records other writers made. Only this writer
// changes its numbers, so it knows what each read must return. It starts by
// reading what its numbers hold (a writer killed before it may have left
// anything there). Lines on stdout:
//   ready N            after the first read, N records found
//   op N               after each operation
//   wrong TEXT         a read that returned what it must not
//   error WHAT ERRNO   an operation that failed unexpectedly
//   done N             after SIGTERM, N operations made
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "isam/isam.h"

namespace {

// The sample's CUSTOMER record (samples/SALES/defs/_CUSTOMER.dfn).
constexpr std::size_t kRecordLength = 93;
constexpr std::size_t kNumber = 3, kNumberLength = 6;
constexpr std::size_t kName = 9, kNameLength = 24;
constexpr std::size_t kCity = 33, kCityLength = 12;
constexpr std::size_t kAddress = 62, kAddressLength = 30;
constexpr const char* kCities[] = {"LONDON", "LEEDS", "BATH", "YORK"};
constexpr int kWalkEvery = 50;

using Record = std::vector<std::uint8_t>;

volatile std::sig_atomic_t stopping = 0;

void on_term(int) {
    stopping = 1;
}

std::string field(const Record& r, std::size_t at, std::size_t length) {
    return std::string(r.begin() + static_cast<long>(at),
                       r.begin() + static_cast<long>(at + length));
}

void put(Record& r, std::size_t at, std::size_t length, const std::string& text) {
    for (std::size_t i = 0; i < length; ++i) r[at + i] = i < text.size() ? text[i] : ' ';
}

std::uint32_t sum_of(const std::string& text) {
    std::uint32_t sum = 2166136261u;
    for (unsigned char c : text) sum = (sum ^ c) * 16777619u;
    return sum;
}

// A record of this writer's: the address holds a sum over name and city,
// so any reader can tell whether it came back whole.
Record make_record(int number, int version, const char* city) {
    Record r(kRecordLength, ' ');
    r[0] = 'Y';
    r[1] = 'Y';
    r[2] = std::strcmp(city, "LONDON") == 0 ? 'Y' : 'N';
    char text[32];
    std::snprintf(text, sizeof text, "%06d", number);
    put(r, kNumber, kNumberLength, text);
    std::snprintf(text, sizeof text, "SOAK %06d v%d", number, version);
    put(r, kName, kNameLength, text);
    put(r, kCity, kCityLength, city);
    put(r, 45, 17, "+00000.0001011999");
    std::snprintf(text, sizeof text, "sum=%08x",
                  sum_of(field(r, kName, kNameLength) + field(r, kCity, kCityLength)));
    put(r, kAddress, kAddressLength, text);
    r[92] = 'A';
    return r;
}

// False for a soak record whose sum does not match; other records pass.
bool whole(const Record& r) {
    std::string name = field(r, kName, kNameLength);
    if (name.rfind("SOAK ", 0) != 0) return true;
    char text[16];
    std::snprintf(text, sizeof text, "sum=%08x", sum_of(name + field(r, kCity, kCityLength)));
    return field(r, kAddress, std::strlen(text)) == text;
}

struct Writer {
    int fd = -1;
    int low = 0, high = 0;
    std::map<int, Record> expected;  // what each owned number holds; absent = no record
    std::map<int, int> versions;
    std::mt19937 random;
    long operations = 0;
};

int number_of(const Record& r) {
    return std::atoi(field(r, kNumber, kNumberLength).c_str());
}

void report_wrong(const std::string& text) {
    std::printf("wrong %s\n", text.c_str());
}

int error_of(const Writer& w) {
    return *isam_error_of(w.fd);
}

// Reads number n by key 0 into r (with lock when asked): 0, or the error number.
int read_number(Writer& w, int n, Record& r, bool lock) {
    r = make_record(n, 0, "LONDON");
    return isam_read(w.fd, r.data(), ISAM_EQUAL | (lock ? ISAM_LOCK : 0)) == 0 ? 0 : error_of(w);
}

bool start_key(Writer& w, int number) {
    KeyDescriptor key{};
    // Key info 1 is the zero-part description; 2 is key 0, 3 is key 1.
    if (isam_keyinfo(w.fd, &key, number + 2) != 0) return false;
    Record r(kRecordLength, ' ');
    return isam_start(w.fd, &key, 0, r.data(), ISAM_FIRST) == 0;
}

// What the numbers hold now.
bool learn(Writer& w) {
    for (int n = w.low; n <= w.high; ++n) {
        Record r;
        int error = read_number(w, n, r, false);
        if (error == 0) {
            w.expected[n] = r;
        } else if (error != ISAM_ENOREC) {
            std::printf("error learn %d\n", error);
            return false;
        }
    }
    return true;
}

void check_read(const Writer& w, int n, int error, const Record& got) {
    auto at = w.expected.find(n);
    if (at == w.expected.end()) {
        if (error != ISAM_ENOREC)
            report_wrong("number " + std::to_string(n) + " should be absent, read gave " +
                         std::to_string(error));
        return;
    }
    if (error != 0) {
        report_wrong("number " + std::to_string(n) + " missing, error " + std::to_string(error));
    } else if (got != at->second) {
        report_wrong("number " + std::to_string(n) + " reads '" + field(got, kName, kNameLength) +
                     "' instead of '" + field(at->second, kName, kNameLength) + "'");
    }
}

// Key 1 in order from first to last: ascending, every soak record whole,
// this writer's records as written, each once.
void walk(Writer& w) {
    if (!start_key(w, 1)) {
        std::printf("error start %d\n", error_of(w));
        return;
    }
    Record r(kRecordLength, ' ');
    std::string previous;
    std::map<int, int> seen;
    while (isam_read(w.fd, r.data(), ISAM_NEXT) == 0) {
        std::string key =
            field(r, 1, 1) + field(r, kCity, kCityLength) + field(r, kName, kNameLength);
        if (key < previous) report_wrong("key 1 out of order at " + key);
        previous = key;
        if (!whole(r)) report_wrong("record " + field(r, kName, kNameLength) + " is not whole");
        // Others' records may move on in key 1 while the walk goes by, and be met twice.
        int n = number_of(r);
        if (n < w.low || n > w.high) continue;
        if (++seen[n] > 1) report_wrong("number " + std::to_string(n) + " twice in key 1");
        check_read(w, n, 0, r);
    }
    if (error_of(w) != ISAM_EENDFILE) std::printf("error walk %d\n", error_of(w));
    for (const auto& [n, record] : w.expected) {
        if (!seen.count(n)) report_wrong("number " + std::to_string(n) + " not in key 1");
    }
    start_key(w, 0);
}

void one_operation(Writer& w) {
    int n = std::uniform_int_distribution<int>(w.low, w.high)(w.random);
    int choice = std::uniform_int_distribution<int>(0, 9)(w.random);
    const char* city = kCities[std::uniform_int_distribution<int>(0, 3)(w.random)];
    bool present = w.expected.count(n) != 0;
    Record got;
    if (choice < 3 || !present) {  // read back
        int error = read_number(w, n, got, false);
        check_read(w, n, error, got);
        if (present || choice < 3) return;
        Record r = make_record(n, ++w.versions[n], city);
        if (isam_write(w.fd, r.data()) != 0) {
            std::printf("error write %d\n", error_of(w));
            return;
        }
        w.expected[n] = r;
        return;
    }
    int error = read_number(w, n, got, true);
    check_read(w, n, error, got);
    if (error != 0) {
        if (error == ISAM_ELOCKED) std::printf("error locked %d\n", n);
        isam_release(w.fd);
        return;
    }
    if (choice < 8) {
        Record r = make_record(n, ++w.versions[n], city);
        if (isam_rewrite(w.fd, r.data()) != 0) {
            std::printf("error rewrite %d\n", error_of(w));
        } else {
            w.expected[n] = r;
        }
    } else if (isam_delete(w.fd) != 0) {
        std::printf("error delete %d\n", error_of(w));
    } else {
        w.expected.erase(n);
    }
    isam_release(w.fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: soakwriter BASE LOW HIGH SEED\n");
        return 2;
    }
    std::signal(SIGTERM, on_term);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Writer w;
    w.low = std::atoi(argv[2]);
    w.high = std::atoi(argv[3]);
    w.random.seed(static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    isam_init();
    w.fd = isam_open(argv[1], ISAM_INOUT);
    if (w.fd < 0) {
        std::printf("error open %d\n", static_cast<int>(isam_last_error));
        return 1;
    }
    if (!start_key(w, 0) || !learn(w)) return 1;
    std::printf("ready %zu\n", w.expected.size());
    while (!stopping) {
        one_operation(w);
        if (++w.operations % kWalkEvery == 0) walk(w);
        std::printf("op %ld\n", w.operations);
    }
    isam_close(w.fd);
    std::printf("done %ld\n", w.operations);
    return 0;
}

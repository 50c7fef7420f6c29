// B-tree speed: one uncompressed index of 8-byte keys, 1,000,000 keys added in
// ascending and in random order, then every key looked up. Reports keys per
// second, nodes read per lookup, and after ascending adds the leaf fill ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "isam/btree_handle.h"
#include "isam/isbtree.h"
#include "isam/isbuild.h"
#include "isam/isbytes.h"
#include "isam/isfree.h"
#include "isam/isgrow.h"
#include "isam/isidxio.h"
#include "platform/platform.h"

namespace {

using namespace isam;

constexpr std::uint32_t kKeyCount = 1000000;
// This must divide kKeyCount evenly, because add_keys takes full batches from the order vector and
// would otherwise index past its end. Here it gives 100,000 operations.
constexpr std::uint32_t kBatch = 10;  // adds per modifying operation, each written back
constexpr std::uint32_t kNodeSize = 1024;
// Integer division gives the whole entries that fit: (1024 - 7) / 12 = 84.
constexpr std::uint32_t kEntriesPerLeaf = (kNodeSize - 5 - 2) / 12;

struct Tree {
    std::string dir;
    std::unique_ptr<IsamFile> file;
    std::vector<std::uint32_t> order;  // key numbers in the order they were added
};

// Indexed by the `random` flag. An add benchmark leaves its tree here, and the matching look-up
// benchmark uses it and then deletes it.
Tree trees[2];  // ascending, random

// The first four bytes stay zero and the number fills the last four, so keys differ only in their
// second half.
std::array<std::uint8_t, 8> key_of(std::uint32_t n) {
    std::array<std::uint8_t, 8> key{};
    store4(key.data() + 4, n);
    return key;
}

Tree& make_tree(bool random) {
    Tree& tree = trees[random];
    char pattern[] = "/tmp/isambenchXXXXXX";
    tree.dir = mkdtemp(pattern);
    BuildSpec spec;
    spec.record_length = 8;
    KeyDescriptor key{};
    key.part_count = 1;
    key.parts[0] = {0, 8, KT_CHAR};
    spec.keys = {key};
    if (build_file_set(tree.dir + "/t", spec) != 0) std::abort();
    tree.file = testing::open_btree_handle(tree.dir + "/t", kNodeSize);
    tree.order.resize(kKeyCount);
    // Key numbers run from 1 to 1,000,000. Each one is also stored as the pointer of its entry,
    // which lets a lookup check what it found.
    std::iota(tree.order.begin(), tree.order.end(), 1u);
    if (random) std::shuffle(tree.order.begin(), tree.order.end(), std::mt19937(42));
    return tree;
}

// Leaf entries per leaf, as a share of what a leaf holds.
double leaf_fill(Tree& tree) {
    std::uint64_t leaves = 0, entries = 0;
    run(*tree.file, OperationKind::kOpenClose, [&](IsamFile& f) {
        KeyCursor& cursor = f.cursors[0];
        for (bool more = tree_first(f, cursor); more; more = tree_next(f, cursor)) {
            ++entries;
            // The cursor stands at this position only on the first entry of a node, so each leaf
            // is counted once during the walk. For example, 1,000,000 entries in 12,000 leaves
            // give 1,000,000 / (12,000 * 84), or about 0.99.
            if (cursor.path->position == kNodeEntries) ++leaves;
        }
    });
    return leaves ? double(entries) / double(leaves * kEntriesPerLeaf) : 0;
}

void add_keys(benchmark::State& state, bool random) {
    for (auto _ : state) {
        // Building the empty files and shuffling the order are kept out of the measured time.
        state.PauseTiming();
        Tree& tree = make_tree(random);
        state.ResumeTiming();
        for (std::uint32_t done = 0; done < kKeyCount; done += kBatch) {
            // Each batch is an operation of its own, with its refresh before the adds and its
            // flush and write-back after them, so the rate includes that cost once per ten keys.
            bool ok = run(*tree.file, OperationKind::kOpenClose, [&](IsamFile& f) {
                refresh(f);
                for (std::uint32_t i = done; i < done + kBatch; ++i) {
                    auto key = key_of(tree.order[i]);
                    add_entry(f, f.cursors[0], key.data(), tree.order[i]);
                }
                flush_indexes(f);
                write_back(f);
            });
            if (!ok) state.SkipWithError("add failed");
        }
        if (!random) state.counters["leaf_fill"] = leaf_fill(tree);
    }
    state.counters["keys_per_s"] = benchmark::Counter(
        double(kKeyCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void look_up_keys(benchmark::State& state, bool random) {
    Tree& tree = trees[random];
    // This happens when the add benchmark did not run first, for instance because a filter left it
    // out.
    if (!tree.file) {
        state.SkipWithError("no tree");
        return;
    }
    std::vector<std::uint32_t> probes = tree.order;
    // The random case probes in an order unrelated to the one the keys were added in. The
    // ascending case sorts the probes again, so its neighbouring lookups touch neighbouring keys.
    std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
    if (!random) std::sort(probes.begin(), probes.end());
    int reads_before = 0, reads_after = 0;
    platform::clear_faults();  // starts the call counts
    for (auto _ : state) {
        reads_before = platform::calls_made(platform::CallKind::kRead);
        bool ok = run(*tree.file, OperationKind::kOpenClose, [&](IsamFile& f) {
            KeyCursor& cursor = f.cursors[0];
            for (std::uint32_t n : probes) {
                auto key = key_of(n);
                // Finding the key is not enough: the entry must also carry the number it was added
                // with. A mismatch ends the whole operation, and `ok` then reports the failure.
                if (!tree_find(f, cursor, {key.data(), 8, false, 0, false}) ||
                    cursor.path->pointer != n) {
                    error_exit(f, kErrNoRecord);
                }
            }
        });
        reads_after = platform::calls_made(platform::CallKind::kRead);
        if (!ok) state.SkipWithError("lookup failed");
    }
    state.counters["keys_per_s"] = benchmark::Counter(
        double(kKeyCount) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Read calls are counted around the lookups alone, so 2,500,000 calls would show as 2.5 per
    // lookup.
    state.counters["nodes_read_per_lookup"] = double(reads_after - reads_before) / kKeyCount;
    testing::close_btree_handle(*tree.file);
    tree.file.reset();
    // The empty suffix names the folder itself. It comes last because std::remove deletes a folder
    // only once it is empty.
    for (const char* suffix : {"/t.idx", "/t.dat", ""}) std::remove((tree.dir + suffix).c_str());
}

void BM_AddAscending(benchmark::State& state) {
    add_keys(state, false);
}
void BM_LookUpAscending(benchmark::State& state) {
    look_up_keys(state, false);
}
void BM_AddRandom(benchmark::State& state) {
    add_keys(state, true);
}
void BM_LookUpRandom(benchmark::State& state) {
    look_up_keys(state, true);
}

// Registration order matters, since each look-up needs the tree left by the add before it. One
// iteration each keeps them paired: a second add would replace the tree.
BENCHMARK(BM_AddAscending)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpAscending)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRandom)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpRandom)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

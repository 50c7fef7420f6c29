/*
 * Packs a record tail into run codes and literal bytes, or stores it plainly when coding would not
 * pay, and unpacks either form. compress_tail collects codes and literals separately in an Encoder
 * and joins them at the end; expand_tail walks both sequences in step. The first byte tells the
 * forms apart, since a real code is never 0.
 */
#include "isam/istail.h"

#include <algorithm>

#include "isam/isbytes.h"

namespace isam {

namespace {

// The count has the low six bits of a code and the class the top two. Thus 100 spaces become 2 *
// 64 + 63 = 0xBF and 2 * 64 + 37 = 0xA5.
constexpr std::uint32_t kMaxCount = 63;
constexpr std::uint8_t kRunBytes[4] = {0, 0x00, 0x20, 0x30};  // by class; class 0 is literal

int run_class(std::uint8_t b) {
    // Starts at 1 because entry 0 is a placeholder that has the same value as class 1.
    for (int c = 1; c < 4; ++c) {
        if (kRunBytes[c] == b) return c;
    }
    return 0;
}

std::uint8_t code(int run_class_of, std::uint32_t count) {
    return static_cast<std::uint8_t>(run_class_of * 64 + static_cast<int>(count));
}

struct Encoder {
    std::vector<std::uint8_t> codes;
    std::vector<std::uint8_t> literals;
    std::uint32_t run = 1;
    std::uint32_t pending = 0;  // literal count not yet coded
    std::size_t saved = 0;

    void emit_literals() {
        codes.push_back(code(0, pending));
        pending = 0;
    }
    void emit_run(std::uint8_t b) {
        codes.push_back(code(run_class(b), run));
        saved += run - 1;
        run = 1;
    }
    void literal(std::uint8_t b) {
        literals.push_back(b);
        ++pending;
    }
};

void store_plain(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
    out.assign(3, 0);
    // The length field is two bytes, so n must not exceed 65535.
    store2(out.data() + 1, static_cast<std::uint32_t>(n));
    out.insert(out.end(), in, in + n);
}

}  // namespace

void compress_tail(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
    if (n == 0) return store_plain(in, n, out);
    Encoder e;
    for (std::size_t i = 1; i < n; ++i) {
        std::uint8_t p = in[i - 1];
        // Each pass settles the byte before i, once its successor is known. A full literal count
        // blocks a new run until the literals are coded.
        if (run_class(p) != 0 && in[i] == p && e.run != kMaxCount && e.pending != kMaxCount) {
            ++e.run;
            continue;
        }
        // Literals ahead of a run are coded first, or the expansion would put them after it.
        if ((e.run > 1 && e.pending != 0) || e.pending == kMaxCount) e.emit_literals();
        if (e.run < 2) {
            e.literal(p);
        } else {
            e.emit_run(p);
        }
    }
    std::uint8_t last = in[n - 1];
    if (e.run > 1) {
        if (e.pending != 0) e.emit_literals();
        e.emit_run(last);
    } else {
        e.literal(last);
        // The loop can leave 63 literals pending and the last byte makes 64, as with 64 letters
        // 'q': codes 63 and 1 follow.
        while (e.pending > kMaxCount) {
            e.codes.push_back(code(0, kMaxCount));
            e.pending -= kMaxCount;
        }
        if (e.pending != 0) e.emit_literals();
    }
    e.codes.push_back(0);
    // Eight letters and ten spaces give 3 code bytes against 9 saved, so the coded form is kept; a
    // tie goes to the plain form.
    if (e.codes.size() >= e.saved) return store_plain(in, n, out);
    out = std::move(e.codes);
    out.insert(out.end(), e.literals.begin(), e.literals.end());
}

long expand_tail(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                 std::size_t capacity) {
    if (in >= end) return -1;
    if (in[0] == 0) {
        if (end - in < 3) return -1;
        std::size_t n = load2u(in + 1);
        if (n != static_cast<std::size_t>(end - in - 3) || n > capacity) return -1;
        std::copy_n(in + 3, n, out);
        return static_cast<long>(n);
    }
    const std::uint8_t* codes_end = std::find(in, end, std::uint8_t{0});
    if (codes_end == end) return -1;
    const std::uint8_t* literal = codes_end + 1;
    std::size_t length = 0;
    for (const std::uint8_t* c = in; c < codes_end; ++c) {
        std::size_t count = *c % 64;
        int cls = *c / 64;
        // length never exceeds capacity, so the subtraction cannot wrap. A refusal here may leave
        // earlier bytes already written to out.
        if (count > capacity - length) return -1;
        if (cls == 0) {
            if (count > static_cast<std::size_t>(end - literal)) return -1;
            std::copy_n(literal, count, out + length);
            literal += count;
        } else {
            std::fill_n(out + length, count, kRunBytes[cls]);
        }
        length += count;
    }
    if (literal != end) return -1;
    return static_cast<long>(length);
}

}  // namespace isam

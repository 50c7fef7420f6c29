// Fuzz target for the field value conversion, both ways. The input is the
// field (type letter, length low and high byte, decimals, date format), the
// value to write (its kind and 16 bytes of data), the character buffer size,
// the null rule, then text: the field text that is read into every host
// target, and the character value that is written. Every target buffer is exactly as
// large as its type, so the sanitizers see any write past it. Where the
// conversion promises a round trip it is checked: a value written and read
// back is the same value, and text the conversion wrote reads back into a
// value that writes the same text again. A broken promise aborts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "query/convert.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using convert::Field;
using Magnitude = unsigned __int128;

constexpr char kTypes[] = {'A', 'K', 'N', '+', 'C', '-', 'S', 'D', 'X'};
constexpr int kTargets[] = {convert::kTargetChar,
                            convert::kTargetNumeric,
                            convert::kTargetTimestamp,
                            convert::kTargetBigInt,
                            convert::kTargetBigIntAlt,
                            convert::kTargetTinyInt,
                            convert::kTargetInteger,
                            convert::kTargetSmallInt,
                            0,
                            12};
constexpr int kMaxLength = 300;

void require(bool promise) {
    if (!promise) std::abort();
}

bool is_numeric_type(char type) {
    return std::strchr("N+C-S", type) != nullptr;
}

Magnitude magnitude_of(const SqiNumeric& n) {
    Magnitude m = 0;
    for (int i = 15; i >= 0; --i) m = (m << 8) | n.magnitude[i];
    return m;
}

// One read into a buffer of exactly the target's size; the stored length.
int read_as(std::string_view text, const Field& field, int null_rule, int target, std::size_t size,
            std::vector<std::uint8_t>& out) {
    out.assign(size, 0);
    std::int32_t length = -7;
    int offset = 0;
    int result = convert::text_to_value(
        text, field, null_rule, offset,
        {target, out.empty() ? nullptr : out.data(), static_cast<std::int32_t>(size), &length});
    require(result == 0 || result == 1 || result == 3);
    return result == 3 ? -7 : length;
}

// A character read in pieces of buflen - 1 characters gives the whole text.
void read_in_pieces(std::string_view text, const Field& field, int buflen) {
    std::string whole;
    int offset = 0;
    for (int calls = 0;; ++calls) {
        require(calls <= field.length + 1);
        std::vector<char> buffer(static_cast<std::size_t>(buflen));
        std::int32_t length = 0;
        std::string_view rest = text.substr(std::min<std::size_t>(offset, text.size()));
        int result = convert::text_to_value(rest, field, 0, offset,
                                            {convert::kTargetChar, buffer.data(), buflen, &length});
        if (length < 0) break;
        require(length < buflen && buffer[static_cast<std::size_t>(length)] == '\0');
        whole.append(buffer.data(), static_cast<std::size_t>(length));
        if (result != 1) break;
    }
    if (offset == 0 && whole.empty()) return;  // NULL
    require(whole == text);
}

// Every host target reads the text without writing past its buffer.
void read_every_target(std::string_view text, const Field& field, int null_rule, int buflen) {
    std::vector<std::uint8_t> out;
    for (int target : kTargets) {
        std::size_t size = target == convert::kTargetNumeric     ? sizeof(SqiNumeric)
                           : target == convert::kTargetTimestamp ? sizeof(convert::Timestamp)
                           : target == convert::kTargetBigInt || target == convert::kTargetBigIntAlt
                               ? 8
                               : static_cast<std::size_t>(buflen);
        int length = read_as(text, field, null_rule, target, size, out);
        if (target == convert::kTargetChar && length >= 0) require(length < buflen);
    }
    if (buflen >= 2) read_in_pieces(text, field, buflen);
}

std::optional<std::string> write(const SqiValue* value, const Field& field) {
    convert::Failure failure;
    std::optional<std::string> text = convert::value_to_text(value, field, nullptr, failure);
    if (text) {
        require(static_cast<int>(text->size()) == field.length);
    } else if (std::strchr("AKN+C-SD", field.type) != nullptr) {
        require(std::strlen(failure.sqlstate) == 5);
    }
    return text;
}

SqiValue numeric_value(const SqiNumeric& n) {
    SqiValue v = {};
    v.type = SQI_VALUE_NUMERIC;
    v.data.numeric = n;
    return v;
}

// Text the conversion wrote reads back into a value that writes it again.
void check_text_round_trip(const std::string& text, const Field& field) {
    std::vector<std::uint8_t> out;
    if (is_numeric_type(field.type)) {
        if (read_as(text, field, 0, convert::kTargetNumeric, sizeof(SqiNumeric), out) < 0) return;
        SqiNumeric n;
        std::memcpy(&n, out.data(), sizeof n);
        SqiValue again = numeric_value(n);
        require(write(&again, field) == text);
    } else if (field.type == 'A' || field.type == 'K') {
        std::vector<char> buffer(static_cast<std::size_t>(field.length) + 1);
        std::int32_t length = 0;
        int offset = 0;
        convert::text_to_value(text, field, 0, offset,
                               {convert::kTargetChar, buffer.data(), field.length + 1, &length});
        if (length < 0) return;  // blank: read as NULL
        require(std::string(buffer.data(), static_cast<std::size_t>(length)) == text);
    } else if (field.type == 'D') {
        int length =
            read_as(text, field, 0, convert::kTargetTimestamp, sizeof(convert::Timestamp), out);
        if (length < 0) return;
        convert::Timestamp ts;
        std::memcpy(&ts, out.data(), sizeof ts);
        SqiValue again = {};
        again.type = 9;
        again.data.date = {ts.year, ts.month, ts.day};
        require(write(&again, field) == text);
    }
}

// An integer written to a numeric field supplies its digits as they are.
void check_integer(std::int64_t v, const std::string& text, const Field& field) {
    std::vector<std::uint8_t> out;
    require(read_as(text, field, 0, convert::kTargetNumeric, sizeof(SqiNumeric), out) == 19);
    SqiNumeric n;
    std::memcpy(&n, out.data(), sizeof n);
    Magnitude m = v < 0 ? Magnitude{0} - static_cast<Magnitude>(v) : static_cast<Magnitude>(v);
    require(magnitude_of(n) == m && n.sign == (v < 0 ? 0 : 1) && n.scale == field.decimals);
    if (field.decimals == 0) {
        require(read_as(text, field, 0, convert::kTargetBigInt, 8, out) == 8);
        std::int64_t back;
        std::memcpy(&back, out.data(), sizeof back);
        require(back == v);
    }
}

// A numeric structure comes back at the field's decimals, extra ones cut.
void check_numeric(const SqiNumeric& given, const std::string& text, const Field& field) {
    std::vector<std::uint8_t> out;
    require(read_as(text, field, 0, convert::kTargetNumeric, sizeof(SqiNumeric), out) == 19);
    SqiNumeric n;
    std::memcpy(&n, out.data(), sizeof n);
    Magnitude m = magnitude_of(given);
    for (int s = given.scale; s > field.decimals; --s) m /= 10;
    for (int s = given.scale; s < field.decimals; ++s) m *= 10;
    require(magnitude_of(n) == m && n.scale == field.decimals);
    require(n.sign == (m != 0 && given.sign == 0 ? 0 : 1));
}

void check_string(const char* given, const std::string& text, const Field& field) {
    std::string padded(given);
    padded.resize(static_cast<std::size_t>(field.length), ' ');
    require(text == padded);
}

void check_date(const SqiDate& given, const std::string& text, const Field& field) {
    std::vector<std::uint8_t> out;
    require(read_as(text, field, 0, convert::kTargetTimestamp, sizeof(convert::Timestamp), out) ==
            16);
    convert::Timestamp ts;
    std::memcpy(&ts, out.data(), sizeof ts);
    require(ts.year == given.year && ts.month == given.month && ts.day == given.day);
}

// Writes one value of the kind the input picks and checks what reads back.
void write_value(fuzz::Input& in, const Field& field, std::string_view rest) {
    std::uint8_t kind = fuzz::take_byte(in);
    std::uint64_t bits = fuzz::take_number(in, 8);
    std::uint64_t more = fuzz::take_number(in, 8);
    std::string string(rest.substr(0, rest.find('\0')));
    SqiValue v = {};
    v.type = std::array<int, 7>{SQI_VALUE_INT32,
                                SQI_VALUE_INT64,
                                SQI_VALUE_STRING,
                                SQI_VALUE_NUMERIC,
                                9,
                                static_cast<int>(bits >> 32),
                                0}[kind % 7];
    int null = kind / 7 % 8;  // 1: the null indicator set, 2: no value record
    v.is_null = null == 1;
    std::memcpy(v.data.bytes, &bits, 8);
    std::memcpy(v.data.bytes + 8, &more, 8);
    if (v.type == SQI_VALUE_STRING) v.data.string = string.c_str();
    if (v.type == SQI_VALUE_NUMERIC) v.data.numeric.scale %= 40;
    if (v.type == 9) {
        v.data.date.month %= 14;
        v.data.date.day %= 33;
        v.data.date.year %= 10'001;
    }
    std::optional<std::string> text = write(null == 2 ? nullptr : &v, field);
    // The numeric structure holds no more than 127 decimals.
    if (!text || field.decimals > 127) return;
    check_text_round_trip(*text, field);
    if (null != 0) return;
    if (is_numeric_type(field.type) && (v.type == SQI_VALUE_INT32 || v.type == SQI_VALUE_INT64))
        check_integer(v.type == SQI_VALUE_INT32 ? v.data.int32 : v.data.int64, *text, field);
    if (is_numeric_type(field.type) && v.type == SQI_VALUE_NUMERIC && v.data.numeric.scale >= 0)
        check_numeric(v.data.numeric, *text, field);
    if ((field.type == 'A' || field.type == 'K') && v.type == SQI_VALUE_STRING)
        check_string(v.data.string, *text, field);
    if (field.type == 'D' && text->find_first_not_of('0') != std::string::npos)
        check_date(v.data.date, *text, field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in{data, size};
    Field field;
    field.type = kTypes[fuzz::take_byte(in) % std::size(kTypes)];
    field.length = static_cast<int>(fuzz::take_number(in, 2) % (kMaxLength + 1));
    field.decimals = fuzz::take_byte(in) % (field.length + 2);
    field.date_format = fuzz::take_byte(in) % 3;  // a connection takes 0 to 2
    // A numeric field has a digit or more, its decimals among them, a point
    // when it has decimals, and a sign when signed.
    if (is_numeric_type(field.type)) {
        int room = std::max(field.decimals, 1) + (field.decimals > 0) + (field.type != 'N');
        field.length = std::max(field.length, room);
    }
    fuzz::Input value = in;
    fuzz::take_text(in, 17);  // the value kind and data
    int buflen = fuzz::take_byte(in) % 64;
    int null_rule = fuzz::take_byte(in) % 3;
    std::string_view rest(reinterpret_cast<const char*>(in.data), in.size);
    // The field text as a fetch hands it over: the field's bytes up to a NUL.
    std::string_view text = rest.substr(0, static_cast<std::size_t>(field.length));
    text = text.substr(0, text.find('\0'));
    read_every_target(text, field, null_rule, buflen);
    write_value(value, field, rest);
    return 0;
}

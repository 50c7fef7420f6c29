/*
 * Turns a statement's qualifiers into a plan stored on the iterator and positions the ISAM file
 * for the first fetch. start_query opens the table, tries the ROWID shortcut, converts the
 * qualifiers to text conditions, lets choose_key score the keys against them and calls
 * start_position. That method builds the key buffer and the stop list from the stored plan, so it
 * can run again for the second phase once two_phase is cleared. The conditions must be complete
 * before a key is chosen, and the key chosen before a start. A start that fails leaves an end kind
 * and still returns success.
 */
#include "query/planning.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionary/cache.h"
#include "dictionary/dfn.h"
#include "frame/messages.h"
#include "frame/trace.h"
#include "query/condition.h"
#include "query/convert.h"
#include "query/iterator.h"

namespace query {
namespace {

namespace trace = frame::trace;
using dictionary::FieldEntry;
using dictionary::TableDescriptor;

constexpr char kName[] = "[SQIStartQuery]";
constexpr std::string_view kRowid = "ROWID";
constexpr int kMinimumWork = 8192;

// The run of a key: the table's key parts (the profile's O records) of key
// index k, in key order.
struct Run {
    int first = 0;
    int count = 0;
};

// Takes the first unbroken group of parts with this profile number, so the parts of one key must
// stand together in the list. With profile numbers 1, 1, 2, 2, 2, key 2 gives first 2 and count 3.
// A key without parts gives an empty run.
Run run_of(const TableDescriptor& table, int k) {
    const auto& parts = table.all_key_parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].profile_number != k) continue;
        std::size_t end = i;
        while (end < parts.size() && parts[end].profile_number == k) ++end;
        return {static_cast<int>(i), static_cast<int>(end - i)};
    }
    return {};
}

// The visitor returns false to end the walk early, which is how the evaluations stop at the first
// part they cannot use. An empty run visits nothing.
template <typename Visit>
void for_each_part(const TableDescriptor& table, Run run, Visit visit) {
    for (int i = run.first; i < run.first + run.count; ++i) {
        if (!visit(table.all_key_parts[static_cast<std::size_t>(i)])) return;
    }
}

// Gives 'A' or 'D' when the directed parts agree, 'M' when they differ, and 0 when no part has
// either direction. Once found is 'M' it stays 'M', since neither test accepts it again.
char class_of(const TableDescriptor& table, Run run) {
    char found = 0;
    for_each_part(table, run, [&](const dictionary::KeyPart& part) {
        if (part.direction == 'A') found = found == 0 || found == 'A' ? 'A' : 'M';
        if (part.direction == 'D') found = found == 0 || found == 'D' ? 'D' : 'M';
        return true;
    });
    return found;
}

// The first condition on the column with the operator.
const Condition* find(const std::vector<Condition>& conditions, int column, int op) {
    for (const Condition& condition : conditions) {
        if (condition.column == column && condition.op == op) return &condition;
    }
    return nullptr;
}

// The first condition on the column with the first of the operators found.
const Condition* find_first(const std::vector<Condition>& conditions, int column,
                            std::initializer_list<int> ops) {
    for (int op : ops) {
        if (const Condition* found = find(conditions, column, op)) return found;
    }
    return nullptr;
}

// An unknown column counts as length 0, so its part adds nothing to a score or a prefix.
int length_of(const TableDescriptor& table, const dictionary::KeyPart& part) {
    const FieldEntry* field = dictionary::column_field(table, part.column_number);
    return field != nullptr ? field->storage_length : 0;
}

// Which operators bound a column from the start of a key's order and which
// from its end, by the direction of the key.
struct Bounds {
    int lower_strict;     // start mode 6
    int lower_inclusive;  // start mode 7
    int upper_first;      // looked for first
    int upper_second;
};
// A descending key meets its large values first, so the roles swap: "less than 50" gives the place
// to start, and "greater than 10" gives the place to stop.
constexpr Bounds kAscending{SQI_OP_GT, SQI_OP_GE, SQI_OP_LT, SQI_OP_LE};
constexpr Bounds kDescending{SQI_OP_LT, SQI_OP_LE, SQI_OP_GT, SQI_OP_GE};

// What one key offers for the conditions: a weight by bytes covered, the bytes a start can
// compare, the ISAM start mode, and the number of equalities. evaluate_mixed counts equalities;
// evaluate_ordered leaves them at 0.
struct Evaluation {
    int score = 0;
    int prefix = 0;
    int start_mode = 0;
    int equalities = 0;
};

// Weighs each byte of a part by how tightly it is bound: 4 for an equality, 3 for a range closed
// at both ends, 2 for a range open at one end. An equality on 5 bytes followed by a closed range
// on 4 bytes scores 20 + 12 = 32 with a prefix of 9.
Evaluation evaluate_ordered(const TableDescriptor& table, const std::vector<Condition>& conditions,
                            Run run, const Bounds& bounds) {
    Evaluation e;
    bool upper_used = false;
    for_each_part(table, run, [&](const dictionary::KeyPart& part) {
        const int column = part.column_number;
        const int length = length_of(table, part);
        if (find(conditions, column, SQI_OP_EQ) != nullptr) {
            e.score += 4 * length;
            e.prefix += length;
            // The exact mode survives only while every part so far is an equality; after a range
            // part the start falls back to "greater or equal".
            e.start_mode = e.start_mode == 0 || e.start_mode == ISAM_EQUAL ? ISAM_EQUAL : ISAM_GTEQ;
            return true;
        }
        bool lower = false;
        if (find(conditions, column, bounds.lower_strict) != nullptr) {
            // A strict start needs every part so far to be strict. After an equality, "greater"
            // over the whole prefix would not describe the bound on this part alone, so the mode
            // becomes "greater or equal".
            e.start_mode =
                e.start_mode == 0 || e.start_mode == ISAM_GREATER ? ISAM_GREATER : ISAM_GTEQ;
            lower = true;
        } else if (find(conditions, column, bounds.lower_inclusive) != nullptr) {
            e.start_mode = ISAM_GTEQ;
            lower = true;
        }
        const bool upper =
            find_first(conditions, column, {bounds.upper_first, bounds.upper_second}) != nullptr;
        if (!lower) {
            // One part bounded only at its far end may be stepped over. A second such part, or a
            // part with no bound at all, ends the walk.
            if (upper_used || !upper) return false;
            e.score += 2 * length;
            upper_used = true;
            return true;
        }
        e.score += 2 * length;
        e.prefix += length;
        // Once a far-end bound has been counted, a later one earns no extra weight and the walk
        // goes on.
        if (upper_used) return true;
        if (upper) {
            e.score += length;
            return false;
        }
        return true;
    });
    return e;
}

bool is_signed_type(char type) {
    return type == '+' || type == '-' || type == 'C' || type == 'S';
}

// A signed zero has several spellings ("+0", "-0", " 0"), and the index keeps
// them apart: an equality with zero cannot place a start or stop a scan.
bool equality_usable(const FieldEntry& field, std::string_view value) {
    if (!is_signed_type(field.type_letter)) return true;
    // The first character is the sign position and is left out of the test. "+000" and "-0.0" hold
    // nothing but zeros and points after it and are refused, while "+012" is usable.
    return value.substr(1).find_first_not_of("0.") != std::string_view::npos;
}

// The first equality on the part's column that a start can use.
const Condition* usable_equality(const TableDescriptor& table,
                                 const std::vector<Condition>& conditions, int column) {
    const Condition* equal = find(conditions, column, SQI_OP_EQ);
    const FieldEntry* field = dictionary::column_field(table, column);
    if (equal == nullptr || field == nullptr || !equality_usable(*field, equal->value))
        return nullptr;
    return equal;
}

// With parts running in different directions a range has no single start, so just the leading
// usable equalities count. The first part without one ends the walk, because bytes after a gap
// cannot extend a prefix.
Evaluation evaluate_mixed(const TableDescriptor& table, const std::vector<Condition>& conditions,
                          Run run) {
    Evaluation e;
    for_each_part(table, run, [&](const dictionary::KeyPart& part) {
        if (usable_equality(table, conditions, part.column_number) == nullptr) return false;
        const int length = length_of(table, part);
        e.score += 4 * length;
        e.prefix += length;
        if (e.start_mode == 0) e.start_mode = ISAM_EQUAL;
        ++e.equalities;
        return true;
    });
    return e;
}

// Scales a score to the best one the key could reach, 4 for each byte except the flag byte, so
// that keys of different lengths compare fairly. With key length 11 the full score is 40, and an
// equality on 5 bytes gives 20 * 100 / 40 = 50. A full score of 0 is caught before the division.
int normalised(int score, int key_length) {
    const int full = 4 * key_length - 4;
    if (score == 0 || full == 0) return score;
    return score == full ? 100 : score * 100 / full;
}

// Key ranges: the key's bytes must be the profile's flag byte (ascending)
// followed by the run's columns in order, every part compared as text, each
// column in the direction its O record gives.
bool layout_matches(const TableDescriptor& table, const KeyDescriptor& key, int k, Run run) {
    // Key k keeps its flag at record offset k - 1. For key 2 with one ascending column of 3 bytes
    // at offset 10, the expected offsets are 1, 10, 11 and 12.
    std::vector<std::pair<int, bool>> expected{{k - 1, false}};  // offset, descending
    bool usable = true;
    for_each_part(table, run, [&](const dictionary::KeyPart& part) {
        const FieldEntry* field = dictionary::column_field(table, part.column_number);
        usable = field != nullptr && field->offset >= 0 &&
                 (part.direction == 'A' || part.direction == 'D');
        for (int i = 0; usable && i < field->storage_length; ++i) {
            expected.emplace_back(field->offset + i, part.direction == 'D');
        }
        return usable;
    });
    if (!usable) return false;
    std::size_t at = 0;
    // The comparison goes byte by byte, so the index may split or join columns into parts in its
    // own way as long as the bytes and directions agree.
    for (int p = 0; p < key.part_count && at < expected.size(); ++p) {
        const KeyPart& part = key.parts[p];
        if ((part.type & KT_TYPE_MASK) != KT_CHAR) return false;
        const bool descending = (part.type & KT_DESCENDING) != 0;
        for (int i = 0; i < part.length && at < expected.size(); ++i, ++at) {
            if (expected[at] != std::pair<int, bool>{part.start + i, descending}) return false;
        }
    }
    // The index must cover every expected byte; further key bytes after them are accepted.
    return at == expected.size();
}

// Printable characters without a leading sign compare the same in the stop
// test (signed bytes, signs first) as in the index (unsigned bytes).
bool plain_text(std::string_view value) {
    if (value.empty() || value[0] == '+' || value[0] == '-') return false;
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// Fields whose byte order is their value order.
bool range_usable(const FieldEntry& field, char direction, int date_format) {
    // Elsewhere the index order may differ from the value order, and a bound placed there could
    // start too late or stop too early. Dates pass only as 8 bytes with the year first, where
    // "20230131" sorts before "20230201".
    switch (field.type_letter) {
        case 'N':
            return true;
        case 'A':
        case 'K':
            return direction == 'A';
        case 'D':
            return direction == 'A' && date_format == convert::kDateYearMonthDay &&
                   field.storage_length == 8;
        default:
            return false;
    }
}

// The stop operator that ends a scan past an upper bound.
int stop_operator(int op) {
    // A stop entry fires on the first row that breaks the bound, so each operator maps to its
    // opposite: "less than 50" ends the scan at the first value of 50 or more.
    switch (op) {
        case SQI_OP_LT:
            return SQI_OP_GE;
        case SQI_OP_LE:
            return SQI_OP_GT;
        case SQI_OP_GT:
            return SQI_OP_LE;
        case SQI_OP_GE:
            return SQI_OP_LT;
        default:
            return SQI_OP_NE;  // an equality ends where the field differs
    }
}

// What a key-range start uses of a key: its leading equalities and the
// bounds on the first part after them.
struct RangeStart {
    int used = 0;    // parts that place a value or add a stop entry
    int length = 0;  // key bytes after the flag byte that the values cover
    std::vector<const Condition*> values;
    std::vector<const Condition*> stops;
};

RangeStart range_start(const TableDescriptor& table, const std::vector<Condition>& conditions,
                       Run run, int date_format) {
    RangeStart r;
    for_each_part(table, run, [&](const dictionary::KeyPart& part) {
        const FieldEntry* field = dictionary::column_field(table, part.column_number);
        if (field == nullptr) return false;
        const Condition* equal = find(conditions, part.column_number, SQI_OP_EQ);
        // An equality fixes this part to one value, so rows stay in the order of the next part and
        // the walk may go on. It both places a start value and adds a stop.
        if (equal != nullptr && equality_usable(*field, equal->value)) {
            r.values.push_back(equal);
            r.stops.push_back(equal);
            r.length += field->storage_length;
            ++r.used;
            return true;
        }
        if (!range_usable(*field, part.direction, date_format)) return false;
        const Bounds& bounds = part.direction == 'D' ? kDescending : kAscending;
        bool bounded = false;
        // If both lower bounds are present the inclusive one is used. A strict bound may place the
        // start too, since the start mode is "greater or equal": rows equal to the bound come
        // first, and the condition itself stays in the iterator's list.
        const Condition* lower = find_first(conditions, part.column_number,
                                            {bounds.lower_inclusive, bounds.lower_strict});
        if (lower != nullptr && plain_text(lower->value)) {
            r.values.push_back(lower);
            r.length += field->storage_length;
            bounded = true;
        }
        // Both upper bounds may become stops, and whichever fires first ends the scan. They place
        // no value, so a part with just an upper bound raises used but not length.
        for (int op : {bounds.upper_first, bounds.upper_second}) {
            const Condition* upper = find(conditions, part.column_number, op);
            if (upper != nullptr && plain_text(upper->value)) {
                r.stops.push_back(upper);
                bounded = true;
            }
        }
        if (bounded) ++r.used;
        // Past a part that is not fixed to one value, the following parts are no longer in order
        // across the range, so the walk ends here whatever was found.
        return false;
    });
    return r;
}

// Stores the best key and its plan on the iterator. Index 0 stands for "no key", and in that case
// the fields are set to a neutral plan so that nothing from an earlier query remains.
void choose_key(SqiIterator* vdi) {
    const TableDescriptor& table = *vdi->table;
    const dictionary::ConnectionState& connection = *vdi->connection;
    const bool ranges = (connection.flags & dictionary::kKeyRanges) != 0;
    int best_score = 0;
    int best = 0;
    Evaluation chosen;
    char chosen_class = 'M';
    Run chosen_run;
    for (std::size_t k = 0; k < table.keys.size(); ++k) {
        const KeyDescriptor& key = table.keys[k];
        const Run run = run_of(table, static_cast<int>(k));
        const char key_class = run.count > 0 ? class_of(table, run) : 0;
        // A key with no parts in the profile, or with none that has a direction, cannot be
        // planned.
        if (key_class == 0) continue;
        const Evaluation e = key_class == 'M'
                                 ? evaluate_mixed(table, vdi->conditions, run)
                                 : evaluate_ordered(table, vdi->conditions, run,
                                                    key_class == 'A' ? kAscending : kDescending);
        const int score = normalised(e.score, key.key_length);
        // With key ranges the index must have the expected byte layout and at least one usable
        // part. Otherwise the counted equalities must equal the number of parts in the key
        // descriptor.
        const bool qualifies =
            ranges ? layout_matches(table, key, static_cast<int>(k), run) &&
                         range_start(table, vdi->conditions, run, connection.date_format).used > 0
                   : e.equalities == key.part_count;
        // The strict comparison keeps the lowest-numbered key on a tie and refuses a score of 0.
        if (qualifies && score > best_score) {
            best_score = score;
            best = static_cast<int>(k);
            chosen = e;
            chosen_class = key_class;
            chosen_run = run;
        }
    }
    vdi->key = best != 0 ? table.keys[static_cast<std::size_t>(best)] : KeyDescriptor{};
    vdi->key_index = best;
    vdi->direction_class = best != 0 ? chosen_class : 'M';
    vdi->prefix_length = best != 0 ? chosen.prefix : 0;
    vdi->start_mode = best != 0 ? chosen.start_mode : 0;
    vdi->part_first = chosen_run.first;
    vdi->part_count = chosen_run.count;
    vdi->key_ranges = ranges && best != 0;
    // Range starts may hold a lower bound, or the flag byte alone, so they need "greater or equal"
    // whatever mode the evaluation arrived at.
    if (vdi->key_ranges) vdi->start_mode = ISAM_GTEQ;
    trace::line(report_of(vdi), trace::kDetail, "%s key index %d class %c prefix %d mode %d\n",
                kName, vdi->key_index, vdi->direction_class, vdi->prefix_length, vdi->start_mode);
}

// Copies a value to its column's place in a record-shaped buffer without touching the closing null
// byte. The copy is cut to the column's length and to the room left; a shorter value leaves the
// blanks that start_position put there.
void place(std::vector<char>& buffer, const Condition& condition) {
    if (condition.offset < 0 || condition.offset >= static_cast<int>(buffer.size()) - 1) return;
    const std::size_t room = buffer.size() - 1 - static_cast<std::size_t>(condition.offset);
    const std::size_t count =
        std::min({condition.value.size(), static_cast<std::size_t>(condition.length), room});
    std::memcpy(buffer.data() + condition.offset, condition.value.data(), count);
}

void add_stop(SqiIterator* vdi, const Condition& condition, int op) {
    Condition stop = condition;
    stop.op = op;
    vdi->stops.push_back(std::move(stop));
}

// The key buffer and stop list as plain planning builds them, for every part
// of the run; returns the start's key length.
int fill_planned(SqiIterator* vdi, std::vector<char>& buffer) {
    const std::vector<Condition>& conditions = vdi->conditions;
    const char key_class = vdi->direction_class;
    const Bounds& bounds = key_class == 'D' ? kDescending : kAscending;
    for_each_part(
        *vdi->table, {vdi->part_first, vdi->part_count}, [&](const dictionary::KeyPart& part) {
            // Every part is visited, even after a gap, so the stop list may cover columns beyond
            // the prefix. The key length returned at the end decides how many bytes the start
            // compares.
            const int column = part.column_number;
            if (const Condition* equal = find(conditions, column, SQI_OP_EQ)) {
                place(buffer, *equal);
                // The stop fires once the column has passed the value in the key's direction:
                // above it when ascending, below it when descending. A mixed key has no single
                // direction, so any difference ends the scan.
                add_stop(vdi, *equal,
                         key_class == 'M'   ? SQI_OP_NE
                         : key_class == 'D' ? SQI_OP_LT
                                            : SQI_OP_GT);
                return true;
            }
            if (key_class == 'M') return true;
            // With both lower bounds present the inclusive value is placed last and stays in the
            // buffer.
            for (int op : {bounds.lower_strict, bounds.lower_inclusive}) {
                if (const Condition* lower = find(conditions, column, op)) {
                    place(buffer, *lower);
                }
            }
            if (const Condition* upper =
                    find_first(conditions, column, {bounds.upper_first, bounds.upper_second})) {
                add_stop(vdi, *upper, stop_operator(upper->op));
            }
            return true;
        });
    // A length of 0 stands for the whole key. The 1 is the flag byte, which prefix_length does not
    // count: prefix 10 in a key of 11 bytes gives 0, prefix 5 gives 5.
    return vdi->prefix_length + 1 == vdi->key.key_length ? 0 : vdi->prefix_length;
}

// The key buffer and stop list of a key-range start; returns the start's key
// length, the flag byte included.
int fill_key_range(SqiIterator* vdi, std::vector<char>& buffer) {
    // The range is worked out again from the conditions and the stored run, so it matches what
    // choose_key accepted as long as neither has changed in between.
    const RangeStart r =
        range_start(*vdi->table, vdi->conditions, {vdi->part_first, vdi->part_count},
                    vdi->connection->date_format);
    for (const Condition* value : r.values) place(buffer, *value);
    for (const Condition* stop : r.stops) add_stop(vdi, *stop, stop_operator(stop->op));
    // An equality on 5 bytes and a lower bound on 3 give 1 + 8 = 9. With just an upper bound the
    // length is 1, and the start goes to the first entry under the flag byte.
    const int length = 1 + r.length;
    return length == vdi->key.key_length ? 0 : length;
}

// The flag byte of the key's profile: "Y" for the one phase of the table's own
// key and for the second phase, "N" (with a stop where it turns "Y") for the
// first.
void set_flag_byte(SqiIterator* vdi, std::vector<char>& buffer) {
    // Key 3 has its flag at byte 2. A position outside the record is left alone.
    const int at = vdi->key_index - 1;
    if (at < 0 || at >= static_cast<int>(buffer.size()) - 1) return;
    buffer[static_cast<std::size_t>(at)] = vdi->two_phase ? 'N' : 'Y';
    if (vdi->two_phase) {
        // This entry carries an equality, unlike those made from conditions: it fires when the
        // byte is "Y", where the "N" part of the key ends.
        vdi->stops.push_back({vdi->key_index, at, 1, "Y", SQI_VALUE_STRING, SQI_OP_EQ});
    }
}

// Names in the host's records have a fixed width and may fill it without a closing null byte, so
// the length is bounded by the width.
std::string_view record_text(const char* field, std::size_t width) {
    return {field, strnlen(field, width)};
}

bool is_rowid(const SqiQualifier& q) {
    return q.col_num == SQI_ROWID_COLUMN ||
           (q.column_info != nullptr &&
            record_text(q.column_info->column, sizeof q.column_info->column) == kRowid);
}

// Runs before the arguments are checked, so it must cope with a null qualifier array and null
// entries. It prints the pointers and does not follow them to the values.
void trace_arguments(SqiIterator* vdi, SqiTableInfo* dti, SqiColumnInfo* dci, void* pk_ids,
                     int count, SqiQualifier** qualifiers) {
    const frame::ReportContext* report = report_of(vdi);
    trace::line(report, trace::kEntry, "\n%s Entry\n", kName);
    trace::line(report, trace::kEntry, "%s vdi = %p\n", kName, static_cast<void*>(vdi));
    trace::line(report, trace::kEntry, "%s dti = %p\n", kName, static_cast<void*>(dti));
    trace::line(report, trace::kEntry, "%s dci = %p\n", kName, static_cast<void*>(dci));
    trace::line(report, trace::kEntry, "%s pk_ids = %p\n", kName, pk_ids);
    trace::line(report, trace::kEntry, "%s qualifier_count = %d\n", kName, count);
    trace::line(report, trace::kEntry, "%s qualifiers = %p\n", kName,
                static_cast<void*>(qualifiers));
    if (!trace::enabled(report, trace::kDetail) || qualifiers == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const SqiQualifier* q = qualifiers[i];
        if (q == nullptr) continue;
        trace::line(report, trace::kDetail,
                    "%s qualifier (%d) column_info (%p) value (%p) column_info2 (%p)\n", kName, i,
                    static_cast<void*>(q->column_info), static_cast<void*>(q->value),
                    static_cast<void*>(q->column_info2));
    }
}

// The ROWID shortcut: true when the first ROWID qualifier settled the plan.
bool rowid_shortcut(SqiIterator* vdi, int count, SqiQualifier** qualifiers) {
    // The first ROWID qualifier decides alone, wherever it stands in the list. When it settles the
    // plan, start_query returns before any condition is built, so the iterator's condition list
    // stays empty.
    for (int i = 0; i < count; ++i) {
        const SqiQualifier& q = *qualifiers[i];
        if (!is_rowid(q)) continue;
        const std::int32_t record = q.value->data.int32;
        // A negative record number cannot be positioned on, so the qualifier goes through the
        // ordinary planning instead.
        if (record < 0) return false;
        const int isfd = vdi->table->isfd;
        if (q.op == SQI_OP_EQ) {
            // A record that is not there has no row; reading "current" after a
            // failed positioning would return the previous row instead.
            vdi->kind = isam_goto(isfd, record) == 0 ? kDirectRowidRead : kEnd;
        } else {
            // Any operator but equality reads from record 1 onward, beginning with a read of the
            // first record.
            isam_goto(isfd, 1);
            vdi->kind = kRowidScan;
            vdi->read_mode = ISAM_FIRST;
        }
        return true;
    }
    return false;
}

// Condition entries for the qualifiers and the hidden MAINT column; false
// after reporting a qualifier that names no column or cannot be converted.
bool build_conditions(SqiIterator* vdi, int count, SqiQualifier** qualifiers) {
    const TableDescriptor& table = *vdi->table;
    const dictionary::ConnectionState& connection = *vdi->connection;
    for (int i = 0; i < count; ++i) {
        const SqiQualifier& q = *qualifiers[i];
        // A ROWID qualifier that was not settled by the shortcut is bound to the table's own rowid
        // column, while other column numbers are looked up as the host counts them.
        const FieldEntry* field = q.col_num == SQI_ROWID_COLUMN
                                      ? dictionary::column_field(table, table.rowid_column)
                                      : dictionary::host_field(table, q.col_num);
        if (field == nullptr) {
            frame::report_bad_index(report_of(vdi), vdi->sh);
            return false;
        }
        convert::Failure failure;
        std::optional<std::string> text = convert::value_to_text(
            q.value,
            {field->type_letter, field->storage_length, field->decimals, connection.date_format},
            connection.report.hf, failure);
        if (!text) {
            report(vdi, frame::kConversion, failure.message, failure.sqlstate);
            return false;
        }
        // The condition holds text in the column's storage form, with its offset and length in the
        // record, so it can be copied straight into a key buffer. ROWID keeps its special column
        // number instead of the field's.
        vdi->conditions.push_back(
            {q.col_num == SQI_ROWID_COLUMN ? SQI_ROWID_COLUMN : field->column_number, field->offset,
             field->storage_length, std::move(*text), q.value->type, q.op});
    }
    const FieldEntry* maint = dictionary::column_field(table, table.maintenance_column);
    // With this flag set, rows marked "D" in the maintenance column are to be left out. The extra
    // condition means the list can be non-empty even when the host passed no qualifiers.
    if ((connection.flags & dictionary::kUseMaint) != 0 && maint != nullptr) {
        vdi->conditions.push_back({maint->column_number, maint->offset, maint->storage_length, "D",
                                   SQI_VALUE_INT32, SQI_OP_NE});
    }
    return true;
}

// Establishes what rowid_shortcut and build_conditions rely on when they follow each qualifier and
// its value without a test. A null array is fine when the count is 0.
bool qualifiers_present(int count, SqiQualifier** qualifiers) {
    if (count > 0 && qualifiers == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (qualifiers[i] == nullptr || qualifiers[i]->value == nullptr) return false;
    }
    return true;
}

int finish(SqiIterator* vdi, int result) {
    return trace::exit_code(report_of(vdi), kName, result);
}

}  // namespace

bool start_position(SqiIterator* vdi) {
    const TableDescriptor& table = *vdi->table;
    vdi->stops.clear();
    // The buffer has the shape of a whole record, blank apart from the values placed in it, plus
    // one null byte at the end.
    std::vector<char> buffer(static_cast<std::size_t>(table.record_length) + 1, ' ');
    buffer.back() = '\0';
    int length = 0;
    int mode = vdi->start_mode;
    char* key_buffer = buffer.data();
    // With no key, or no prefix in plain planning, there is no value to start from and no flag
    // byte to split on. Clearing two_phase here also keeps start_query from trying a second phase.
    if (vdi->key_index == 0 || (!vdi->key_ranges && vdi->prefix_length == 0)) {
        vdi->two_phase = false;
        if (vdi->conditions.empty()) {
            key_buffer = nullptr;
            mode = ISAM_FIRST;
        }
    } else {
        length = vdi->key_ranges ? fill_key_range(vdi, buffer) : fill_planned(vdi, buffer);
        set_flag_byte(vdi, buffer);
    }
    // Reads go on from the position a start found; after a start at the
    // beginning the first read is a read of the first record.
    vdi->read_mode = mode == ISAM_FIRST ? ISAM_FIRST : ISAM_CURRENT;
    // Read-ahead is valid only while this counter stands still, so moving the file position must
    // advance it. Otherwise an iterator could go on from records read before the move.
    ++table.operations;
    return isam_start(table.isfd, &vdi->key, length, key_buffer, mode) == 0;
}

int start_query(SqiIterator* vdi, SqiTableInfo* dti, SqiColumnInfo* dci, void* pk_ids,
                int qualifier_count, SqiQualifier** qualifiers) {
    trace_arguments(vdi, dti, dci, pk_ids, qualifier_count, qualifiers);
    if (dti == nullptr || !qualifiers_present(qualifier_count, qualifiers)) {
        frame::report_null_pointer(report_of(vdi), vdi->sh);
        return finish(vdi, SQI_ERROR);
    }
    // The iterator may have served an earlier query. Old conditions, stops or a half-read column
    // would otherwise leak into this one.
    vdi->conditions.clear();
    vdi->stops.clear();
    vdi->reads = 0;
    vdi->data_column = kNoDataColumn;
    vdi->data_offset = 0;
    dictionary::ConnectionState& connection = *vdi->connection;
    const int opened = dictionary::open_table(
        &connection, {}, record_text(dti->schema, sizeof dti->schema),
        record_text(dti->name, sizeof dti->name), dictionary::kOpenRead, &vdi->table);
    // Tested before the result of the open, so changed definitions are reported as such even if
    // the table opened.
    if (connection.definitions_changed) {
        report(vdi, frame::kDefinitionsChanged);
        return finish(vdi, SQI_ERROR);
    }
    // A descriptor can exist without an open file, hence the test on isfd as well.
    // cannot_open_text accepts a null table.
    if (opened != 0 || vdi->table == nullptr || vdi->table->isfd < 0) {
        report(vdi, frame::kReadFailed, cannot_open_text(vdi->table));
        return finish(vdi, SQI_ERROR);
    }
    const TableDescriptor& table = *vdi->table;
    // Counted before the shortcut, whose positioning moves the file too. The iterator's own
    // read-ahead is dropped next.
    ++table.operations;
    vdi->batch_count = vdi->batch_next = 0;
    const auto row_size = static_cast<std::size_t>(table.record_length) + 1;
    vdi->kind = kTableScan;
    vdi->row.assign(row_size, '\0');
    vdi->work.assign(std::max<std::size_t>(row_size, kMinimumWork), '\0');
    if (rowid_shortcut(vdi, qualifier_count, qualifiers)) return finish(vdi, SQI_SUCCESS);
    if (!build_conditions(vdi, qualifier_count, qualifiers)) return finish(vdi, SQI_ERROR);

    // Nothing to plan: the file is read from its first record with an empty key descriptor. A
    // failed start means no rows here, not an error.
    if (vdi->conditions.empty()) {
        vdi->key = KeyDescriptor{};
        vdi->key_index = 0;
        vdi->key_ranges = false;
        vdi->two_phase = false;
        vdi->read_mode = ISAM_FIRST;
        if (isam_start(table.isfd, &vdi->key, 0, nullptr, ISAM_FIRST) != 0) vdi->kind = kEnd;
        return finish(vdi, SQI_SUCCESS);
    }
    choose_key(vdi);
    // Only the table's own key is read in its "Y" part alone; any other
    // profile's key also holds the table's rows under "N".
    vdi->two_phase = vdi->key_index != table.active_flag_position;
    if (!start_position(vdi)) {
        // Read after the first start, which may have cleared it. If the "N" part has nothing to
        // start on, the "Y" part may still hold rows, so the start is tried again there before the
        // query is declared at its end.
        const bool retry = vdi->two_phase;
        vdi->two_phase = false;
        if (!retry || !start_position(vdi)) vdi->kind = kEnd;
    }
    return finish(vdi, SQI_SUCCESS);
}

}  // namespace query

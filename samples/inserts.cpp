/*
 * Turns parsed record files into INSERT text and makes up bulk rows for large copies. For each
 * row, append_inserts looks up the file's columns in the descriptor, and literal picks a
 * conversion by type letter. literal has two outcomes besides a finished literal: false for text
 * it cannot read, which ends the run with an error, and true with an empty result, which drops the
 * column from that statement. Names and values are extended together and so stay in step.
 * append_generated needs no descriptor and derives its rows from a counter alone.
 */
#include "samples/inserts.h"

#include <algorithm>

namespace sample {
namespace {

constexpr long kFirstGeneratedCustomer = 200001;
constexpr long kGeneratedPerStatement = 500;

// Text of nothing but blanks becomes empty, which literal treats as no value.
std::string trim_right(std::string text) {
    const std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

// Doubles the quote character inside the text, as SQL expects: O'Neil becomes 'O''Neil'. Values
// are passed with a single quote, identifiers with a double quote.
std::string quoted(const std::string& text, char quote) {
    std::string out(1, quote);
    for (char c : text) out += c == quote ? std::string(2, c) : std::string(1, c);
    return out + quote;
}

// Dots in a LINC name become underscores, so A.B is written as A_B. The descriptor lookup uses the
// name before this change.
std::string host_name(std::string name) {
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

bool is_numeric(char type) {
    return type == 'N' || type == '+' || type == '-' || type == 'C' || type == 'S';
}

// "+01250.00" -> "1250.00"; false when the text is not a number.
bool number_literal(const std::string& text, std::string* out) {
    std::string body = text;
    std::string sign;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        sign = body[0] == '-' ? "-" : "";
        body.erase(0, 1);
    }
    if (body.empty() || body.find_first_not_of("0123456789.") != std::string::npos) return false;
    std::size_t first = body.find_first_not_of('0');
    // Keeps one zero before a decimal point: in "000.5" the point is at 3, so the text is cut at 2
    // and gives "0.5". For all zeros first becomes a huge number, which the min below brings back
    // to the last digit, so "000" gives "0".
    if (first == std::string::npos || body[first] == '.') first = first == 0 ? 0 : first - 1;
    body = body.substr(std::min(first, body.size() - 1));
    // A zero carries no sign: "-0.00" becomes "0.00".
    if (body.find_first_not_of("0.") == std::string::npos) sign.clear();
    *out = sign + body;
    return true;
}

// Day, month, year (8 or 6 digits) -> 'YYYY-MM-DD'; empty for a date of zeros.
bool date_literal(const std::string& text, std::string* out) {
    if ((text.size() != 8 && text.size() != 6) ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // A date of zeros is a success with an empty result, so the caller leaves the column out
    // instead of reporting an error.
    if (text.find_first_not_of('0') == std::string::npos) return out->clear(), true;
    std::string year = text.substr(4);
    // Two-digit years up to 50 belong to 20xx, the others to 19xx: "050324" gives '2024-03-05' and
    // "050351" gives '1951-03-05'.
    if (year.size() == 2) year = (std::stoi(year) <= 50 ? "20" : "19") + year;
    *out = quoted(year + "-" + text.substr(2, 2) + "-" + text.substr(0, 2), '\'');
    return true;
}

// The empty test comes before the type is looked at, because the number and date readers refuse an
// empty text and a blank field would then stop the run.
bool literal(const dictionary::FieldEntry& column, const std::string& text, std::string* out) {
    const std::string value = trim_right(text);
    out->clear();
    if (value.empty()) return true;
    if (is_numeric(column.type_letter)) return number_literal(value, out);
    if (column.type_letter == 'D') return date_literal(value, out);
    *out = quoted(value, '\'');
    return true;
}

// A profile's flag column bears the profile's own name, so matching names is enough to recognise
// it.
bool is_profile_flag(const fixture::Ispec& ispec, const std::string& name) {
    return std::any_of(ispec.profiles.begin(), ispec.profiles.end(),
                       [&](const fixture::Profile& p) { return p.name == name; });
}

const dictionary::FieldEntry* find_column(const dictionary::TableDescriptor& descriptor,
                                          const std::string& name) {
    for (const dictionary::FieldEntry& column : descriptor.columns) {
        // An entry with a negative offset is passed over, so a record file that names only such a
        // column gets the "no column" error.
        if (column.name == name && column.offset >= 0) return &column;
    }
    return nullptr;
}

}  // namespace

// Each row needs a text for every file column and an entry in line_numbers. On failure *sql keeps
// the statements of the rows before the bad one.
bool append_inserts(const dictionary::TableDescriptor& descriptor, const std::string& schema,
                    const fixture::Ispec& ispec, const RecordFile& file, std::string* sql,
                    std::string* error) {
    for (std::size_t r = 0; r < file.rows.size(); ++r) {
        std::string names;
        std::string values;
        for (std::size_t c = 0; c < file.columns.size(); ++c) {
            const std::string& name = file.columns[c];
            if (is_profile_flag(ispec, name) || name == "MAINT") continue;
            const dictionary::FieldEntry* column = find_column(descriptor, name);
            std::string value;
            // The null test stands first because literal takes the column by reference; the
            // message below uses the same test to choose its wording.
            if (column == nullptr || !literal(*column, file.rows[r][c], &value)) {
                *error =
                    file.path + ":" + std::to_string(file.line_numbers[r]) + ": " +
                    (column == nullptr ? "no column " + name
                                       : "\"" + file.rows[r][c] + "\" is no value for " + name);
                return false;
            }
            if (value.empty()) continue;
            names += (names.empty() ? "" : ", ") + quoted(host_name(name), '"');
            values += (values.empty() ? "" : ", ") + value;
        }
        *sql += "INSERT INTO " + quoted(schema, '"') + "." + quoted(ispec.name, '"') + " (" +
                names + ") VALUES (" + values + ");\n";
    }
    return true;
}

// Writes one transaction per block of up to 500 rows: 1200 rows give blocks of 500, 500 and 200,
// and zero rows give no text. Customers come before the orders that carry their numbers.
void append_generated(long rows, std::string* sql) {
    static const char* const kCities[] = {"LONDON", "LEEDS", "BRISTOL", "YORK", "CHESTER", "BATH"};
    for (long start = 0; start < rows; start += kGeneratedPerStatement) {
        const long end = std::min(rows, start + kGeneratedPerStatement);
        std::string customers =
            "INSERT INTO SALES.CUSTOMER (CUSTNO, NAME, CITY, BALANCE, OPENED) VALUES\n";
        std::string orders =
            "INSERT INTO SALES.ORDERS (ORDERNO, CUSTNO, ORDERED, STATUS, TOTAL) VALUES\n";
        for (long i = start; i < end; ++i) {
            const long custno = kFirstGeneratedCustomer + i;
            // The last row of a block closes the statement; the others are followed by a comma.
            const std::string sep = i + 1 < end ? ",\n" : ";\n";
            // The remainders keep every part well formed: cents run from 10 to 99, months from 1
            // to 9 and days from 10 to 19. Row 0 is customer 200001 in LONDON with 0.10 and
            // '2010-01-10'.
            customers += "(" + std::to_string(custno) + ", 'Customer " + std::to_string(custno) +
                         "', '" + kCities[i % 6] + "', " + std::to_string(i % 5000) + "." +
                         std::to_string(10 + i % 90) + ", '20" + std::to_string(10 + i % 15) +
                         "-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "')" +
                         sep;
            // Days run from 20 to 28, so they exist in every month used. Row 0 is order 30000001
            // for customer 200001, '2024-01-20', status O, 0.50.
            orders += "(" + std::to_string(30000001 + i) + ", " + std::to_string(custno) +
                      ", '2024-0" + std::to_string(1 + i % 9) + "-2" + std::to_string(i % 9) +
                      "', '" + (i % 3 == 0 ? "O" : "P") + "', " + std::to_string(i % 700) + ".50)" +
                      sep;
        }
        *sql += "BEGIN;\n" + customers + orders + "COMMIT;\n";
    }
}

}  // namespace sample

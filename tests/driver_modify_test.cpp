// SQIInsert, SQIUpdateRow and SQIDeleteRow over fixture databases, driven
// through the test host. Every scenario reads the records back through the
// access layer and ends with the engine's consistency check of the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "isam/isam.h"
#include "isam/isbuild.h"
#include "isam/ischeck.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"
#include "tests/host.h"

namespace {

using host::driver;

// Views of a table besides the sample ones: NOTES has profile conditions
// with GLB.SPACES, an "or" connector, a condition on an unknown column and
// one with an operator code outside -1 to 5; EVENT has event matches.
fixture::Database modify_database() {
    using fixture::c_record;
    // Each field gives name, offset, type and length. The first four bytes are the flags of the
    // table and its three views. An 'S' field has a sign in front of its digits: AMOUNT at 17
    // takes 6 bytes, so MAINT starts at 23.
    fixture::Ispec notes{"NOTES", 30, {}, {}};
    notes.fields = {{"NOTES", 0, 'A', 1},  {"BLANK", 1, 'A', 1},   {"EITHER", 2, 'A', 1},
                    {"ODD", 3, 'A', 1},    {"ID", 4, 'N', 4},      {"NOTE", 8, 'A', 3},
                    {"TAG", 11, 'A', 6},   {"AMOUNT", 17, 'S', 5}, {"MAINT", 23, 'A', 1},
                    {"SUB.NO", 24, 'N', 2}};
    // A profile gives its name, whether it is conditional, its key columns and its conditions. A
    // condition holds column, operator code, connector and value.
    notes.profiles = {
        {"NOTES", false, {{"ID"}}, {}},
        {"BLANK", true, {}, {c_record("NOTE", 0, ' ', "GLB.SPACES")}},
        {"EITHER", true, {}, {c_record("NOTE", 0, '|', "ABC"), c_record("NOTE", 0, ' ', "XYZ")}},
        {"ODD",
         true,
         {},
         {c_record("NOPE", 0, ' ', "X"), c_record("NOTE", 7, ' ', "ABC"),
          c_record("AMOUNT", 2, ' ', "+00000")}},
    };
    fixture::Ispec event{"EVENT", 16, {}, {}};
    event.fields = {{"EVENT", 0, 'A', 1},
                    {"WATCH", 1, 'A', 1},
                    {"ISPEC", 2, 'A', 8},
                    {"CODE", 10, 'N', 3},
                    {"MAINT", 13, 'A', 1}};
    // Event matches stand in the same list as the conditions. WATCH asks for the CUSTOMER event
    // and, by operator 1, for a CODE above 100.
    event.profiles = {{"EVENT", true, {{"CODE"}}, {}},
                      {"WATCH", true, {}, {"ICUSTOMER\n", c_record("CODE", 1, ' ', "100")}}};
    return {"MODS", {notes, event}};
}

// Bits of the FLAGS attribute, which session() puts into the connection string.
constexpr int kVisibleFlags = 1;
constexpr int kPhysicalDeletion = 4;

// The count starts at -7, which no call reports, so a test can tell a count of 0 that the driver
// wrote from one it left alone.
struct Outcome {
    int result = -1;
    std::int32_t changed = -7;  // -7: not written
};

// A list of column values as the host passes them: one 48-byte record per
// column, each naming its column by a column info record.
// Records point into the deques, so a list moves but is never copied.
struct Values {
    // Moving a deque hands over its storage, so the pointers in the records stay good. A copy
    // would still point into the original's deques, hence the deleted copy constructor.
    Values() = default;
    Values(Values&&) = default;
    Values(const Values&) = delete;
    // Deques, because adding at the end of one does not move the elements already there; a vector
    // would move them and leave earlier records pointing at freed memory.
    std::deque<SqiColumnInfo> columns;
    std::deque<SqiValue> values;
    std::deque<std::string> texts;
    std::vector<SqiQualifier> records;

    Values& add(const char* column, SqiValue value) {
        SqiColumnInfo& info = columns.emplace_back();
        // Cleared first so that the fields not set here are zero.
        std::memset(&info, 0, sizeof info);
        std::snprintf(info.column, sizeof info.column, "%s", column);
        SqiValue* v = &values.emplace_back(value);
        // The number 1 is the same for every column, since the driver finds the column by the name
        // in the info record.
        SqiQualifier q = host::qualifier(1, SQI_OP_EQ, v);
        q.column_info = &info;
        records.push_back(q);
        return *this;
    }
    Values& text(const char* column, std::string value) {
        // The string is stored before its address is taken. Short strings keep their characters
        // inside the object, so it must stay in place, as it does in the deque.
        return add(column, host::string_value(texts.emplace_back(std::move(value)).c_str()));
    }
    Values& number(const char* column, std::int32_t value) {
        return add(column, host::int_value(value));
    }
    Values& null(const char* column) { return add(column, host::null_value()); }
    Values& no_value(const char* column) {
        add(column, host::null_value());
        // Unlike null(), which passes a value record marked as NULL, this one passes no value
        // record at all. The driver has to treat both as NULL.
        records.back().value = nullptr;
        return *this;
    }
    Values& rowid(SqiValue value) {
        SqiValue* v = &values.emplace_back(value);
        // The ROWID is known by its column number, so this record gets no column info.
        records.push_back(host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, v));
        return *this;
    }
    int count() const { return static_cast<int>(records.size()); }
    SqiQualifier* data() { return records.data(); }
};

SqiValue date_value(int year, int month, int day) {
    SqiValue v = {};
    v.type = 9;
    v.data.date = {static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
                   static_cast<std::uint16_t>(day)};
    return v;
}

// The first qualifier of an update or delete: its value holds the address
// of the ROWID.
struct RowidQualifier {
    // The qualifier points at the value, and the bytes of the value hold the address of this
    // number. All three have to stay together, so the object must outlive the call; a copy of q
    // alone may be passed on while it lives.
    std::int32_t rowid;
    SqiValue value = {};
    SqiQualifier q = {};
    explicit RowidQualifier(std::int32_t n) : rowid(n) {
        const std::int32_t* address = &rowid;
        // Copies the pointer itself into the value, not the number it points to.
        std::memcpy(value.data.bytes, &address, sizeof address);
        q = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &value);
    }
};

// Tests change rows through the driver and check them by a second path, records(), which reads the
// file directly. The layouts in databases describe the files on disk and let base() find them. The
// class is public throughout because free functions use its Session.
class Modify : public ::testing::Test {
public:
    fixture::TempDir folder;
    std::vector<fixture::Database> databases;

    void SetUp() override {
        ASSERT_NE(driver().library, nullptr);
        databases = fixture::sample_databases();
        databases.push_back(modify_database());
        // Writes the sample databases and MODS into the temporary folder, with no rows in the
        // tables used here. A result other than 0 stops the test before it connects.
        ASSERT_EQ(fixture::write_linc_database(folder.path.string(), databases), 0);
        host::clear();
    }

    // Whatever a scenario did, every file it touched is sound afterwards.
    void TearDown() override {
        for (const fixture::Database& d : databases)
            for (const fixture::Ispec& i : d.ispecs)
                expect_sound(fixture::base_name(folder.path.string(), d, i));
    }

    // Names are compared exactly, and an unknown pair gives an empty path.
    std::string base(const char* database, const char* ispec) const {
        for (const fixture::Database& d : databases)
            for (const fixture::Ispec& i : d.ispecs)
                if (d.name == database && i.name == ispec)
                    return fixture::base_name(folder.path.string(), d, i);
        return {};
    }

    // A connected handle with an iterator.
    struct Session {
        // Members are destroyed after the destructor body has run, so the iterator is closed while
        // its connection is still there.
        host::Connection connection;
        SqiIterator* vdi = nullptr;
        Session(const std::string& root, int flags) {
            // DATE=0 is a valid date, so connecting leaves no warning behind to disturb the
            // diagnostics a test looks at.
            connection.connect("INI=" + root + ";DATE=0;FLAGS=" + std::to_string(flags));
            vdi = driver().open_iterator(nullptr, connection.dh);
        }
        ~Session() {
            if (vdi != nullptr) driver().close_iterator(vdi);
        }
    };

    std::unique_ptr<Session> session(int flags = 0) {
        auto s = std::make_unique<Session>(folder.path.string(), flags);
        // The constructor cannot report a failure, so it is checked here. A test that builds a
        // Session itself has to do the same.
        EXPECT_TRUE(s->connection.connected);
        EXPECT_NE(s->vdi, nullptr);
        return s;
    }

    static Outcome insert(Session& s, const char* schema, const char* table, Values& values) {
        SqiTableInfo dti = host::table_info(schema, table);
        Outcome o;
        // The values go in as a count and an array. If the driver returns without writing a count,
        // o.changed keeps its -7.
        o.result = driver().insert(s.vdi, &dti, values.count(), values.data(), &o.changed);
        return o;
    }

    static Outcome update(Session& s, const char* schema, const char* table, std::int32_t rowid,
                          Values& values) {
        SqiTableInfo dti = host::table_info(schema, table);
        RowidQualifier first(rowid);
        Outcome o;
        // One qualifier, the ROWID, is passed and no values read earlier, so the call makes no
        // claim about what the row held.
        o.result = driver().update_row(s.vdi, &dti, 1, &first.q, values.count(), values.data(),
                                       &o.changed);
        return o;
    }

    static Outcome remove(Session& s, const char* schema, const char* table, std::int32_t rowid) {
        SqiTableInfo dti = host::table_info(schema, table);
        RowidQualifier first(rowid);
        Outcome o;
        o.result = driver().delete_row(s.vdi, &dti, 1, &first.q, &o.changed);
        return o;
    }

    // Every live record of the file by record number, read through the
    // access layer in record-number order.
    static std::map<int, std::string> records(const std::string& base_name) {
        std::map<int, std::string> out;
        // Opened for reading only. A file that cannot be opened gives an empty map, the same as a
        // file without records.
        const int fd = isam_open(base_name.c_str(), ISAM_INPUT | ISAM_VARLEN);
        if (fd < 0) return out;
        // A descriptor without parts asks for record-number order, so rows that an index leaves
        // out are read as well.
        const KeyDescriptor record_order{};
        std::vector<char> buffer(4096);
        if (isam_start(fd, &record_order, 0, nullptr, ISAM_FIRST) == 0) {
            // The text ends at the first zero byte. A stray zero inside a record would make it
            // shorter, which the size check in the first test would notice.
            while (isam_read(fd, buffer.data(), ISAM_NEXT) == 0)
                out[*isam_recnum_of(fd)] = std::string(buffer.data());
        }
        // Closed before returning, so the consistency check and later statements do not find this
        // handle open.
        isam_close(fd);
        return out;
    }

    // Rows as a host reads them: SQIStartQuery without conditions, SQIFetch,
    // and SQIGetData of host columns 1 to columns as text ("NULL" for NULL).
    struct DriverRow {
        std::int32_t rowid = 0;
        std::vector<std::string> values;
        // Lets a whole query result be compared with a written list in one EXPECT_EQ.
        bool operator==(const DriverRow&) const = default;
    };
    static std::vector<DriverRow> query(Session& s, const char* schema, const char* table,
                                        int columns) {
        std::vector<DriverRow> rows;
        // Uses an iterator of its own, so the scan leaves no row image on the session's iterator
        // that a later update or delete would be compared with.
        SqiIterator* vdi = driver().open_iterator(nullptr, s.connection.dh);
        SqiTableInfo dti = host::table_info(schema, table);
        EXPECT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr, 0, nullptr), SQI_SUCCESS);
        // Anything but plain success ends the loop, both the end of the rows and an error.
        while (driver().fetch(vdi) == SQI_SUCCESS) {
            DriverRow& row = rows.emplace_back();
            std::int32_t length = 0;
            // The ROWID is fetched as a 4-byte integer straight into the row; it equals the record
            // number in the file.
            driver().get_data(vdi, SQI_ROWID_COLUMN, 4, &row.rowid, 4, &length);
            for (int column = 1; column <= columns; ++column) {
                char text[64] = {};
                driver().get_data(vdi, column, SQI_TYPE_CHAR, text, sizeof text, &length);
                // A negative length marks NULL, and the buffer is then not looked at.
                row.values.push_back(length < 0 ? "NULL" : text);
            }
        }
        driver().close_iterator(vdi);
        return rows;
    }

    static void expect_sound(const std::string& base_name) {
        const isam::CheckReport report = isam::check_file(base_name);
        // The first problem found is printed with the failure, since the status alone does not say
        // what is broken.
        EXPECT_EQ(report.status, isam::CheckStatus::kSound)
            << (report.problems.empty() ? "" : report.problems.front());
    }

    static const host::Diagnostic* last_diagnostic() {
        // Points into the host's own list, so it has to be used before the next clear() or driver
        // call.
        return host::diagnostics().empty() ? nullptr : &host::diagnostics().back();
    }
};

// Field texts of a CUSTOMER record.
std::string customer_field(const std::string& record, const char* name) {
    // Offset and length of each field. The three flag bytes belong to CUSTOMER, BYCITY and LONDON,
    // in this order.
    static const std::map<std::string, std::pair<int, int>> fields = {
        {"FLAGS", {0, 3}},    {"CUSTNO", {3, 6}},  {"NAME", {9, 20}},  {"CITY", {29, 10}},
        {"BALANCE", {39, 9}}, {"OPENED", {48, 8}}, {"MAINT", {56, 1}},
    };
    auto [offset, length] = fields.at(name);
    return record.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// A complete row that meets the LONDON condition and has MAINT 'A', so inserting it gives plain
// success and the flags YYY. Adding a column again replaces its value, and the tests use that to
// vary the row.
Values london_customer(std::int32_t number) {
    Values v;
    v.number("CUSTNO", number).text("NAME", "SMITH").text("CITY", "LONDON");
    // The balance is given in hundredths: -1234 is stored as "-00012.34", nine bytes with sign,
    // leading zeros and point.
    v.number("BALANCE", -1234).add("OPENED", date_value(1999, 12, 31)).text("MAINT", "A");
    return v;
}

TEST_F(Modify, InsertLaysValuesSetsMaintAndComputesFlags) {
    auto s = session();
    Values first = london_customer(42);
    Outcome o = insert(*s, "SALES", "CUSTOMER", first);
    EXPECT_EQ(o.result, SQI_SUCCESS);
    EXPECT_EQ(o.changed, 1);
    EXPECT_TRUE(host::diagnostics().empty());

    // Without MAINT 'A' the row is stored with 'A' and the call says so.
    Values second;
    second.number("CUSTNO", 43).text("NAME", "DUPONT").text("CITY", "PARIS");
    o = insert(*s, "SALES", "CUSTOMER", second);
    // The change of MAINT is reported as information, not as an error: the row is written and
    // counted all the same.
    EXPECT_EQ(o.result, SQI_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.changed, 1);
    ASSERT_NE(last_diagnostic(), nullptr);
    EXPECT_EQ(last_diagnostic()->sqlstate, "01000");

    const std::string base_name = base("SALES", "CUSTOMER");
    auto rows = records(base_name);
    ASSERT_EQ(rows.size(), 2u);
    const std::string& a = rows.at(1);
    // All three conditions hold for a row in LONDON. The row in PARIS below loses just the third
    // flag.
    EXPECT_EQ(customer_field(a, "FLAGS"), "YYY");
    EXPECT_EQ(customer_field(a, "CUSTNO"), "000042");
    EXPECT_EQ(customer_field(a, "NAME"), "SMITH               ");
    EXPECT_EQ(customer_field(a, "BALANCE"), "-00012.34");
    EXPECT_EQ(customer_field(a, "OPENED"), "19991231");
    EXPECT_EQ(customer_field(a, "MAINT"), "A");
    const std::string& b = rows.at(2);
    EXPECT_EQ(customer_field(b, "FLAGS"), "YYN");  // not in LONDON
    EXPECT_EQ(customer_field(b, "MAINT"), "A");
    // Columns the host left out are spaces, never undefined bytes.
    EXPECT_EQ(customer_field(b, "OPENED"), "        ");
    // The text runs the full 60 bytes, so no zero byte stands anywhere in the record, not even in
    // the columns left out.
    EXPECT_EQ(b.size(), 60u);
    expect_sound(base_name);

    // Read back through the driver: the table, and the conditional view
    // whose flag the insert computed.
    using Row = DriverRow;
    // The flags are hidden in this session, so host column 1 is CUSTNO and not the first flag
    // byte.
    EXPECT_EQ(query(*s, "SALES", "CUSTOMER", 3),
              (std::vector<Row>{{1, {"000042", "SMITH               ", "LONDON    "}},
                                {2, {"000043", "DUPONT              ", "PARIS     "}}}));
    EXPECT_EQ(query(*s, "SALES", "LONDON", 1), (std::vector<Row>{{1, {"000042"}}}));
}

TEST_F(Modify, InsertRefusesNullsAndValuesThatDoNotFit) {
    struct Case {
        const char* name;
        Values values;
        const char* sqlstate;
        const char* message;
        std::int32_t changed;
    };
    // Starts from a valid row and adds the bad value behind it. The later value for a column
    // counts, so each case has exactly one reason to fail.
    auto with = [](auto change) {
        Values v;
        v.number("ID", 1).text("NOTE", "ABC").text("TAG", "T").number("AMOUNT", 5);
        change(v);
        return v;
    };
    std::vector<Case> cases;
    // The cases fall into two groups. A NULL is refused with a count of 0, while a value that
    // cannot be converted is refused before the count is written, so -7 remains.
    cases.push_back({"null numeric", with([](Values& v) { v.null("AMOUNT"); }), "22003",
                     "Numeric value out of range.", 0});
    cases.push_back({"no value record", with([](Values& v) { v.no_value("ID"); }), "22003",
                     "Numeric value out of range.", 0});
    cases.push_back({"null alphanumeric", with([](Values& v) { v.null("NOTE"); }), "HY000",
                     "Null value invalid.", 0});
    // The text "(null)" counts as NULL as well.
    cases.push_back({"(null) text", with([](Values& v) { v.text("TAG", "(null)"); }), "HY000",
                     "Null value invalid.", 0});
    // NOTE has three bytes, so four letters are refused rather than cut, and the message names
    // column and value.
    cases.push_back({"too long", with([](Values& v) { v.text("NOTE", "ABCD"); }), "22001",
                     "String data, right truncated: column NOTE, value 'ABCD'", -7});
    // ID has four digits and no sign: 9999 is the largest value, so 10000 and -1 are both out of
    // range.
    cases.push_back({"out of range", with([](Values& v) { v.number("ID", 10000); }), "22003",
                     "Numeric value out of range: column ID, value 10000", -7});
    cases.push_back({"negative unsigned", with([](Values& v) { v.number("ID", -1); }), "22003",
                     "Numeric value out of range: column ID, value -1", -7});
    // A null message means that only the state is compared.
    cases.push_back(
        {"wrong value type", with([](Values& v) { v.number("NOTE", 1); }), "HY003", nullptr, -7});
    // A ROWID has no effect on where an insert goes, yet it is still converted, so a negative one
    // fails the call.
    cases.push_back({"bad ROWID", with([](Values& v) { v.rowid(host::int_value(-5)); }), "22003",
                     "Numeric value out of range: column ROWID, value -5", -7});

    auto s = session();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::clear();
        Outcome o = insert(*s, "MODS", "NOTES", c.values);
        EXPECT_EQ(o.result, SQI_ERROR);
        EXPECT_EQ(o.changed, c.changed);
        ASSERT_NE(last_diagnostic(), nullptr);
        EXPECT_EQ(last_diagnostic()->sqlstate, c.sqlstate);
        if (c.message != nullptr) {
            EXPECT_EQ(last_diagnostic()->message, c.message);
        }
    }
    // Checked once at the end: none of the nine refused rows may have left a record.
    EXPECT_TRUE(records(base("MODS", "NOTES")).empty());
    expect_sound(base("MODS", "NOTES"));
}

// Columns are named as the host knows them (SUB.NO is SUB_NO); a ROWID in
// the list is converted, but the row gets the engine's record number.
TEST_F(Modify, InsertNamesColumnsAsTheHostDoesAndIgnoresRowid) {
    auto s = session();
    Values v;
    // The values are not in record order; each finds its place by name.
    v.number("ID", 7).text("NOTE", "ABC").text("MAINT", "A").number("SUB_NO", 5);
    v.rowid(host::int_value(999));
    EXPECT_EQ(insert(*s, "MODS", "NOTES", v).result, SQI_SUCCESS);
    auto rows = records(base("MODS", "NOTES"));
    ASSERT_EQ(rows.size(), 1u);
    // The first record of the empty file gets number 1, whatever the 999 in the list says.
    EXPECT_EQ(rows.begin()->first, 1);
    // SUB.NO lies at offset 24 with two digits, so 5 is stored as "05".
    EXPECT_EQ(rows.begin()->second.substr(24, 2), "05");
}

TEST_F(Modify, ProfileFlagsFromConditions) {
    struct Case {
        const char* note;
        std::int32_t amount;
        const char* flags;  // NOTES BLANK EITHER ODD
    } cases[] = {
        // GLB.SPACES: true exactly when NOTE holds three spaces.
        {"   ", 1, "YYNN"},
        {"ABC", 1, "YNYN"},  // first branch of the "or"
        {"XYZ", 1, "YNYN"},  // second branch
        {"QQQ", 1, "YNNN"},
        // ODD: an unknown column and an operator code 7 take no part; the
        // AMOUNT < +00000 condition alone decides.
        {"QQQ", -3, "YNNY"},
        {"QQQ", 0, "YNNN"},
    };
    auto s = session();
    std::int32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.note) + " " + std::to_string(c.amount));
        Values v;
        // MAINT is left out, so each insert reports that it set the column, and the expected
        // result is success with information.
        v.number("ID", ++id).text("NOTE", c.note).number("AMOUNT", c.amount);
        EXPECT_EQ(insert(*s, "MODS", "NOTES", v).result, SQI_SUCCESS_WITH_INFO);
        auto rows = records(base("MODS", "NOTES"));
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(id));
        // Record numbers grow with each insert here, so the last entry of the map is the row just
        // added. With AMOUNT -3 the fourth flag is Y because -3 is below 0; with 0 it is N.
        EXPECT_EQ(rows.rbegin()->second.substr(0, 4), c.flags);
    }
    expect_sound(base("MODS", "NOTES"));
}

TEST_F(Modify, EventTableNeedsAnEventMatch) {
    struct Case {
        const char* ispec;
        std::int32_t code;
        const char* flags;
    } cases[] = {
        // The EVENT profile itself has no event condition, so never a match.
        {"CUSTOMER", 500, "NY"},
        {"CUSTOMER", 50, "NN"},  // CODE > 100 fails
        {"ORDERS", 500, "NN"},   // no event match, whatever CODE says
    };
    auto s = session();
    int n = 0;
    // CODE 500 is above 100 but counts only together with the event: CUSTOMER gives WATCH a Y,
    // ORDERS does not. CODE 50 fails in spite of the right event.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ispec);
        Values v;
        v.text("ISPEC", c.ispec).number("CODE", c.code).text("MAINT", "A");
        EXPECT_EQ(insert(*s, "MODS", "EVENT", v).result, SQI_SUCCESS);
        auto rows = records(base("MODS", "EVENT"));
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(++n));
        // Two flag bytes here, EVENT first and WATCH second.
        EXPECT_EQ(rows.rbegin()->second.substr(0, 2), c.flags);
    }
}

TEST_F(Modify, VisibleProfileFlagsAreChecked) {
    auto s = session(kVisibleFlags);
    Values wrong = london_customer(42);
    // CITY is now given twice and PARIS, the later one, counts. The LONDON flag should then be N,
    // so the supplied Y is refused.
    wrong.text("CITY", "PARIS").text("CUSTOMER", "Y").text("BYCITY", "Y").text("LONDON", "Y");
    Outcome o = insert(*s, "SALES", "CUSTOMER", wrong);
    EXPECT_EQ(o.result, SQI_ERROR);
    // The refusal comes before any write, so the count keeps its first value.
    EXPECT_EQ(o.changed, -7);
    ASSERT_NE(last_diagnostic(), nullptr);
    EXPECT_EQ(last_diagnostic()->message, "Invalid profile flag : column LONDON should be 'N'");

    Values right = london_customer(42);
    right.text("CUSTOMER", "Y").text("BYCITY", "Y").text("LONDON", "Y");
    EXPECT_EQ(insert(*s, "SALES", "CUSTOMER", right).result, SQI_SUCCESS);

    // With the flags hidden, supplied flag bytes are replaced by computed ones.
    auto hidden = session();
    Values ignored = london_customer(43);
    ignored.text("LONDON", "N");
    EXPECT_EQ(insert(*hidden, "SALES", "CUSTOMER", ignored).result, SQI_SUCCESS);
    auto rows = records(base("SALES", "CUSTOMER"));
    ASSERT_EQ(rows.size(), 2u);
    // The "N" supplied for LONDON was overwritten by the computed Y, without an error, because the
    // flags are hidden in this session.
    EXPECT_EQ(customer_field(rows.at(2), "FLAGS"), "YYY");
}

TEST_F(Modify, DuplicateKeyOnInsertAddsNothing) {
    auto s = session();
    Values first = london_customer(42);
    EXPECT_EQ(insert(*s, "SALES", "CUSTOMER", first).result, SQI_SUCCESS);
    Values again = london_customer(42);
    Outcome o = insert(*s, "SALES", "CUSTOMER", again);
    EXPECT_EQ(o.result, SQI_ERROR);
    EXPECT_EQ(o.changed, -7);
    ASSERT_NE(last_diagnostic(), nullptr);
    EXPECT_EQ(last_diagnostic()->message, "Duplicated key, the duplicate may not be visible.");
    // The count of records and the check of the file together show that the refused row left
    // neither a record nor an index entry behind.
    EXPECT_EQ(records(base("SALES", "CUSTOMER")).size(), 1u);
    expect_sound(base("SALES", "CUSTOMER"));
}

TEST_F(Modify, UpdateChangesValuesMaintAndFlags) {
    auto s = session();
    Values a = london_customer(42), b = london_customer(43);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", a).result, SQI_SUCCESS);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", b).result, SQI_SUCCESS);
    host::clear();

    Values move;
    // A ROWID among the new values does not renumber the row. The row is chosen by the 2 passed to
    // update().
    move.text("CITY", "PARIS").number("BALANCE", 500).rowid(host::int_value(7));
    Outcome o = update(*s, "SALES", "CUSTOMER", 2, move);
    EXPECT_EQ(o.result, SQI_SUCCESS_WITH_INFO);  // MAINT 'A' becomes 'C'
    EXPECT_EQ(o.changed, 1);
    ASSERT_NE(last_diagnostic(), nullptr);
    EXPECT_EQ(last_diagnostic()->sqlstate, "01000");

    const std::string base_name = base("SALES", "CUSTOMER");
    auto rows = records(base_name);
    ASSERT_EQ(rows.size(), 2u);  // the ROWID modifier moved nothing
    const std::string& r = rows.at(2);
    EXPECT_EQ(customer_field(r, "CITY"), "PARIS     ");
    // 500 hundredths; a positive amount gets its sign written too.
    EXPECT_EQ(customer_field(r, "BALANCE"), "+00005.00");
    EXPECT_EQ(customer_field(r, "NAME"), "SMITH               ");
    EXPECT_EQ(customer_field(r, "MAINT"), "C");
    // The flags are worked out again from the changed row: PARIS takes away the third one.
    EXPECT_EQ(customer_field(r, "FLAGS"), "YYN");
    EXPECT_EQ(rows.at(1), records(base_name).at(1));

    Values again;
    again.text("NAME", "JONES");
    // MAINT is 'C' already, so this update has nothing to report and gives plain success.
    o = update(*s, "SALES", "CUSTOMER", 2, again);
    EXPECT_EQ(o.result, SQI_SUCCESS);
    EXPECT_EQ(o.changed, 1);
    EXPECT_EQ(customer_field(records(base_name).at(2), "NAME"), "JONES               ");
    expect_sound(base_name);
    // Row 2 left LONDON, so the view no longer shows it.
    EXPECT_EQ(query(*s, "SALES", "LONDON", 1), (std::vector<DriverRow>{{1, {"000042"}}}));
    // The second row of the result, which is record 2.
    EXPECT_EQ(query(*s, "SALES", "CUSTOMER", 2)[1],
              (DriverRow{2, {"000043", "JONES               "}}));
}

TEST_F(Modify, UpdateRefusals) {
    auto s = session();
    // Two rows are needed, so that giving row 2 the number 42 of row 1 makes a duplicate.
    Values a = london_customer(42), b = london_customer(43);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", a).result, SQI_SUCCESS);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", b).result, SQI_SUCCESS);
    const std::string base_name = base("SALES", "CUSTOMER");
    const auto before = records(base_name);

    struct Case {
        const char* name;
        Values values;
        const char* sqlstate;
        const char* message;
        std::int32_t changed;
    };
    std::vector<Case> cases;
    // add() returns a reference to the list, and a list cannot be copied, so std::move is needed
    // to bring it into the case. An update that meets a duplicate key reports a count of 0, while
    // an insert leaves the count unwritten.
    cases.push_back({"duplicate key", std::move(Values().number("CUSTNO", 42)), "HY000",
                     "Update failed : Duplicate row not allowed", 0});
    cases.push_back({"null numeric", std::move(Values().null("BALANCE")), "22003",
                     "Numeric value out of range.", 0});
    // A NULL is refused with a state that depends on the column's type: 22003 for numbers, 22008
    // for dates and HY000 for text.
    cases.push_back({"null date", std::move(Values().no_value("OPENED")), "22008",
                     "Datetime field overflow.", 0});
    cases.push_back(
        {"null alphanumeric", std::move(Values().null("NAME")), "HY000", "Null value invalid.", 0});
    // Eleven letters for a column of ten bytes.
    cases.push_back({"too long", std::move(Values().text("CITY", "LONDONDERRY")), "22001",
                     "String data, right truncated: column CITY, value 'LONDONDERRY'", -7});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::clear();
        Outcome o = update(*s, "SALES", "CUSTOMER", 2, c.values);
        EXPECT_EQ(o.result, SQI_ERROR);
        EXPECT_EQ(o.changed, c.changed);
        ASSERT_NE(last_diagnostic(), nullptr);
        EXPECT_EQ(last_diagnostic()->sqlstate, c.sqlstate);
        EXPECT_EQ(last_diagnostic()->message, c.message);
    }
    // Compares every record in full, so a refused update that had written part of a row would
    // show.
    EXPECT_EQ(records(base_name), before);
    expect_sound(base_name);
}

TEST_F(Modify, MissingRowsChangeNothing) {
    // With physical deletion row 1 really leaves the file, so its number names nothing afterwards.
    // A logically deleted row would still be found.
    auto s = session(kPhysicalDeletion);
    Values a = london_customer(42), b = london_customer(43);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", a).result, SQI_SUCCESS);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", b).result, SQI_SUCCESS);
    ASSERT_EQ(remove(*s, "SALES", "CUSTOMER", 1).changed, 1);
    host::clear();
    // A deleted record, the first number after the last record, one far beyond it, and two that
    // cannot be record numbers. All are treated as rows that do not exist: success, a count of 0
    // and no diagnostic.
    for (std::int32_t rowid : {1, 3, 999, 0, -4}) {
        SCOPED_TRACE(rowid);
        Values v;
        v.text("NAME", "X");
        Outcome o = update(*s, "SALES", "CUSTOMER", rowid, v);
        EXPECT_EQ(o.result, SQI_SUCCESS);
        EXPECT_EQ(o.changed, 0);
        o = remove(*s, "SALES", "CUSTOMER", rowid);
        EXPECT_EQ(o.result, SQI_SUCCESS);
        EXPECT_EQ(o.changed, 0);
    }
    EXPECT_TRUE(host::diagnostics().empty());
    EXPECT_EQ(records(base("SALES", "CUSTOMER")).size(), 1u);
}

// A ROWID names a row only of the table or view whose flag byte holds "Y"
// for it: any other record is not changed or deleted.
TEST_F(Modify, RowsOutsideTheTableOrViewChangeNothing) {
    auto s = session(kPhysicalDeletion);
    // Both rows are in the table CUSTOMER, but only the one in LONDON has the flag of the view, so
    // the same ROWID 2 is good for the table and not for the view.
    Values london = london_customer(42), bristol;
    bristol.number("CUSTNO", 43).text("NAME", "BROWN").text("CITY", "BRISTOL").text("MAINT", "A");
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", london).result, SQI_SUCCESS);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", bristol).result, SQI_SUCCESS);
    const std::string customers = base("SALES", "CUSTOMER");
    const std::map<int, std::string> before = records(customers);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(customer_field(before.at(2), "CITY"), "BRISTOL   ");
    Values rename;
    rename.text("NAME", "JONES");
    // The elements of a braced list are evaluated from left to right, so both calls are done
    // before the first outcome is checked.
    for (Outcome o : {update(*s, "SALES", "LONDON", 2, rename), remove(*s, "SALES", "LONDON", 2)}) {
        EXPECT_EQ(o.result, SQI_SUCCESS);
        EXPECT_EQ(o.changed, 0);
    }
    EXPECT_EQ(records(customers), before);
    EXPECT_EQ(update(*s, "SALES", "LONDON", 1, rename).changed, 1) << "a row of the view";
    // A search from position 0 backwards finds only a match at the start, so this tests how the
    // name begins without its padding.
    EXPECT_EQ(customer_field(records(customers).at(1), "NAME").rfind("JONES", 0), 0u);
}

// An update or delete changes a row only while it still holds what the
// statement read of it: the values the host passes after the ROWID (field
// text as read, or typed values), and the image the iterator's own scan
// returned. Otherwise it changes nothing and says another program did.
TEST_F(Modify, ARowChangedSinceItWasReadIsNotChanged) {
    auto s = session(kPhysicalDeletion);
    Values a = london_customer(42);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", a).result, SQI_SUCCESS);
    const std::string customers = base("SALES", "CUSTOMER");
    // Kept to show further down that the refused calls did not change a single byte.
    const std::string inserted = records(customers).at(1);
    SqiTableInfo dti = host::table_info("SALES", "CUSTOMER");
    // Host column numbers with the flags hidden: CUSTNO 1, NAME 2, CITY 3, BALANCE 4.
    constexpr int kName = 2, kBalance = 4;
    // Text is compared as it stands in the field, padded to 20 characters, so "SMITH" without the
    // blanks counts as a different value. Numbers are compared by value: -1234 matches
    // "-00012.34".
    SqiValue name_read = host::string_value("SMITH               ");
    SqiValue other_name = host::string_value("SMITH");
    SqiValue balance_read = host::int_value(-1234);
    SqiValue other_balance = host::int_value(-1);
    Values rename;
    rename.text("NAME", "JONES");
    // A conflict is an error with state 40001 and a count of 0, which sets it apart from a missing
    // row, where the call succeeds.
    auto refused = [&](Outcome o) {
        EXPECT_EQ(o.result, SQI_ERROR);
        EXPECT_EQ(o.changed, 0);
        ASSERT_NE(last_diagnostic(), nullptr);
        EXPECT_EQ(last_diagnostic()->sqlstate, "40001");
        EXPECT_NE(last_diagnostic()->message.find("another program changed the row"),
                  std::string::npos);
    };
    struct Case {
        int column;
        SqiValue* value;
    } stale[] = {{kName, &other_name}, {kBalance, &other_balance}};
    for (const Case& c : stale) {
        RowidQualifier first(1);
        // The ROWID comes first, then the value the host believes the row to hold. One wrong value
        // is enough to refuse both the update and the delete.
        SqiQualifier read[] = {first.q, host::qualifier(c.column, SQI_OP_EQ, c.value)};
        Outcome o;
        o.result =
            driver().update_row(s->vdi, &dti, 2, read, rename.count(), rename.data(), &o.changed);
        refused(o);
        o.result = driver().delete_row(s->vdi, &dti, 2, read, &o.changed);
        refused(o);
    }
    EXPECT_EQ(records(customers).at(1), inserted);

    RowidQualifier first(1);
    SqiQualifier read[] = {first.q, host::qualifier(kName, SQI_OP_EQ, &name_read),
                           host::qualifier(kBalance, SQI_OP_EQ, &balance_read)};
    std::int32_t changed = 0;
    // With both values right the same update goes through; the information is about MAINT turning
    // from 'A' to 'C'.
    EXPECT_EQ(driver().update_row(s->vdi, &dti, 3, read, rename.count(), rename.data(), &changed),
              SQI_SUCCESS_WITH_INFO);
    EXPECT_EQ(changed, 1);

    // The iterator's scan returned the row; another session changes it before
    // the delete through that iterator.
    SqiIterator* scan = driver().open_iterator(nullptr, s->connection.dh);
    // The fetch leaves the image of row 1 with this iterator, and the delete below is compared
    // with that image.
    ASSERT_EQ(driver().start_query(scan, &dti, nullptr, nullptr, 0, nullptr), SQI_SUCCESS);
    ASSERT_EQ(driver().fetch(scan), SQI_SUCCESS);
    auto other = session(kPhysicalDeletion);
    Values again;
    again.text("NAME", "GREEN");
    ASSERT_EQ(update(*other, "SALES", "CUSTOMER", 1, again).changed, 1);
    Outcome o;
    // No values are passed besides the ROWID, so the refusal can come only from the image of the
    // scan.
    o.result = driver().delete_row(scan, &dti, 1, &first.q, &o.changed);
    refused(o);
    EXPECT_EQ(customer_field(records(customers).at(1), "NAME").rfind("GREEN", 0), 0u);
    driver().close_iterator(scan);
    // The session's own iterator never scanned this row, so nothing stands against the delete.
    EXPECT_EQ(remove(*s, "SALES", "CUSTOMER", 1).changed, 1) << "read afresh, it goes";
}

TEST_F(Modify, UpdateAndDeleteWithoutARowidAreRefused) {
    auto s = session();
    SqiTableInfo dti = host::table_info("SALES", "CUSTOMER");
    Values v;
    v.text("NAME", "X");
    SqiValue empty = {};  // the ROWID address is null
    SqiQualifier no_value = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, nullptr);
    SqiQualifier null_address = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &empty);
    // Four ways to leave out the ROWID: no qualifier, a count of 1 with a null array, a qualifier
    // without a value, and a value whose address is null.
    struct Case {
        int count;
        SqiQualifier* first;
    } cases[] = {{0, nullptr}, {1, nullptr}, {1, &no_value}, {1, &null_address}};
    for (const Case& c : cases) {
        host::clear();
        std::int32_t changed = -7;
        EXPECT_EQ(
            driver().update_row(s->vdi, &dti, c.count, c.first, v.count(), v.data(), &changed),
            SQI_ERROR);
        EXPECT_EQ(driver().delete_row(s->vdi, &dti, c.count, c.first, &changed), SQI_ERROR);
        EXPECT_EQ(changed, -7);
        // One diagnostic from each of the two calls. The shared count is still -7, so neither call
        // wrote it.
        ASSERT_EQ(host::diagnostics().size(), 2u);
        EXPECT_EQ(host::diagnostics()[0].sqlstate, "HY009");
    }
}

TEST_F(Modify, LogicalAndPhysicalDeletion) {
    const std::string customers = base("SALES", "CUSTOMER");
    {
        // Without bit 4 a delete only marks the row. The block ends this session before the one
        // with physical deletion begins.
        auto s = session();
        Values a = london_customer(42);
        ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", a).result, SQI_SUCCESS);
        Outcome o = remove(*s, "SALES", "CUSTOMER", 1);
        EXPECT_EQ(o.result, SQI_SUCCESS);
        EXPECT_EQ(o.changed, 1);
        auto rows = records(customers);
        ASSERT_EQ(rows.size(), 1u);
        // The record stays in place with MAINT 'D', and its key and number remain in use.
        EXPECT_EQ(customer_field(rows.at(1), "MAINT"), "D");
        // A logically deleted row is still a row to queries.
        EXPECT_EQ(query(*s, "SALES", "CUSTOMER", 1).size(), 1u);
        // The marked row keeps its record number.
        Values b = london_customer(43);
        ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", b).result, SQI_SUCCESS);
        EXPECT_EQ(records(customers).count(2), 1u);

        // No MAINT column: logical deletion is impossible.
        Values item;
        item.text("CODE", "X1").text("DESCR", "BOLT").number("PRICE", 150);
        ASSERT_EQ(insert(*s, "STOCK", "ITEM", item).result, SQI_SUCCESS);
        host::clear();
        o = remove(*s, "STOCK", "ITEM", 1);
        EXPECT_EQ(o.result, SQI_ERROR);
        // The delete fails before the count is written, and the item is still in the file
        // afterwards.
        EXPECT_EQ(o.changed, -7);
        ASSERT_NE(last_diagnostic(), nullptr);
        EXPECT_EQ(last_diagnostic()->message.rfind("Delete failed : ", 0), 0u);
        EXPECT_EQ(records(base("STOCK", "ITEM")).size(), 1u);
    }
    auto s = session(kPhysicalDeletion);
    // Record 1 was marked as deleted above and now leaves the file for good; a marked row can
    // still be deleted physically.
    Outcome o = remove(*s, "SALES", "CUSTOMER", 1);
    EXPECT_EQ(o.result, SQI_SUCCESS);
    EXPECT_EQ(o.changed, 1);
    EXPECT_EQ(records(customers).count(1), 0u);
    expect_sound(customers);
    EXPECT_EQ(query(*s, "SALES", "CUSTOMER", 1), (std::vector<DriverRow>{{2, {"000043"}}}));
    // The freed record number is used again.
    Values c = london_customer(44);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", c).result, SQI_SUCCESS);
    auto rows = records(customers);
    ASSERT_EQ(rows.size(), 2u);
    // Record 1 now holds customer 44, so a ROWID that a host kept from before the delete names a
    // different row.
    EXPECT_EQ(customer_field(rows.at(1), "CUSTNO"), "000044");
    expect_sound(customers);
}

// A file whose first index leaves out null keys: a row with a blank NOTE has
// no entry there, and the handle starts out in that index's order. Locating
// the row must still find it.
TEST_F(Modify, RowWithoutAnEntryInTheCurrentIndexIsFound) {
    const std::string notes = base("MODS", "NOTES");
    // Both files written by SetUp() are removed, and the set is built again with a single index on
    // NOTE.
    for (const char* suffix : {".idx", ".dat"}) std::filesystem::remove(notes + suffix);
    isam::BuildSpec spec;
    spec.record_length = 30;
    KeyDescriptor by_note{};
    // Null keys are left out of the index. Duplicates are allowed because NOTE does not identify a
    // row.
    by_note.flags = KF_NULL_KEY | KF_DUPLICATES;
    fixture::add_key_part(&by_note, 8, 3, false);
    // The low byte is the type, the high byte the character that counts as null. A blank there,
    // 0x20 shifted to 0x2000, makes three blanks a null key.
    by_note.parts[0].type = static_cast<std::uint16_t>(KT_CHAR | (' ' << 8));
    spec.keys = {by_note};
    ASSERT_EQ(isam::build_file_set(notes, spec), 0);

    auto s = session(kPhysicalDeletion);
    Values blank;
    blank.number("ID", 1).text("NOTE", "   ").text("MAINT", "A");
    // The row goes into the data file but gets no index entry, so a search through the index would
    // not find it.
    ASSERT_EQ(insert(*s, "MODS", "NOTES", blank).result, SQI_SUCCESS);
    Values change;
    change.text("TAG", "NEW");
    Outcome o = update(*s, "MODS", "NOTES", 1, change);
    EXPECT_EQ(o.result, SQI_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.changed, 1);
    EXPECT_EQ(records(notes).at(1).substr(11, 6), "NEW   ");
    // A second handle on the file, opened afresh for the delete.
    auto other = session(kPhysicalDeletion);
    // The first handle has already located the row once. A new session begins in the index's order
    // and has to find the row from there.
    o = remove(*other, "MODS", "NOTES", 1);
    EXPECT_EQ(o.changed, 1);
    EXPECT_TRUE(records(notes).empty());
    expect_sound(notes);
}

// ---- locks held by another program -------------------------------------------

std::filesystem::path tool_path() {
    // Resolves the path of the running test program and expects the tool in the same folder.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orvoisam";
}

// orvoisam exec in another process, holding the lock of one record until
// it is let go.
struct LockHolder {
    // The pipe carries commands to the tool, and its answers go to a file, because popen() gives a
    // stream in one direction only. The lock lasts as long as this object.
    FILE* in = nullptr;
    std::string out;
    LockHolder(const std::string& base_name, int record, const std::string& out_file)
        : out(out_file) {
        const std::string command =
            tool_path().string() + " exec " + base_name + " --mode 0x8002 > " + out_file;
        in = popen(command.c_str(), "w");
        // The first command moves to the record, the second reads it and takes its lock.
        std::fprintf(in, "goto %d\nread current lock\n", record);
        // Without the flush the commands could stay in the buffer, and the tool would wait for
        // input while holding() waits for answers.
        std::fflush(in);
    }
    // Waits until the tool has answered both commands.
    bool holding() const {
        // Reads the file from the start on each pass, up to 2000 times with 5 ms between them,
        // about ten seconds in all. The second line answers the locking read, and only an "ok"
        // there means that the lock is held.
        for (int i = 0; i < 2000; ++i) {
            std::ifstream file(out);
            std::string line;
            int lines = 0;
            while (std::getline(file, line)) {
                if (++lines == 2) return line.rfind("ok", 0) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // pclose() ends the tool's input and waits for it to exit, so the lock is gone when the block
    // that holds this object is left.
    ~LockHolder() { pclose(in); }
};

TEST_F(Modify, RowLockedElsewhereChangesNothing) {
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "orvoisam is not built";
    auto one = session(kPhysicalDeletion);
    auto two = session(kPhysicalDeletion);
    Values a = london_customer(42);
    ASSERT_EQ(insert(*one, "SALES", "CUSTOMER", a).result, SQI_SUCCESS);
    Values first;
    first.text("NAME", "FIRST");
    // Session one has now worked on the row and session two has not; the loop below tries both, so
    // a lock held elsewhere is respected in either state.
    ASSERT_EQ(update(*one, "SALES", "CUSTOMER", 1, first).changed, 1);
    const std::string customers = base("SALES", "CUSTOMER");
    {
        LockHolder other(customers, 1, folder.file("out"));
        ASSERT_TRUE(other.holding());
        for (auto* s : {one.get(), two.get()}) {
            Values second;
            second.text("NAME", "SECOND");
            Outcome o = update(*s, "SALES", "CUSTOMER", 1, second);
            // A locked row is reported like a missing one, as success with a count of 0. A host
            // learns from the count that nothing happened.
            EXPECT_EQ(o.result, SQI_SUCCESS);
            EXPECT_EQ(o.changed, 0);
            o = remove(*s, "SALES", "CUSTOMER", 1);
            EXPECT_EQ(o.result, SQI_SUCCESS);
            EXPECT_EQ(o.changed, 0);
        }
    }
    EXPECT_EQ(customer_field(records(customers).at(1), "NAME"), "FIRST               ");
    Values second;
    second.text("NAME", "SECOND");
    // The lock is gone with the block above, and the session that was turned away before can
    // change the row without connecting again.
    EXPECT_EQ(update(*two, "SALES", "CUSTOMER", 1, second).changed, 1);
    EXPECT_EQ(customer_field(records(customers).at(1), "NAME"), "SECOND              ");
    expect_sound(customers);
}

// ---- two processes on one row ---------------------------------------------------

constexpr int kRounds = 300;

// Every round lands in exactly one of the three counts, so their sum has to be the number of
// rounds.
struct Tally {
    int changed = 0;    // result 0 or 1, change count 1
    int unchanged = 0;  // result 0, change count 0: the row was locked
    int failed = 0;     // anything else
};

Tally update_rounds(Modify::Session& s, const char* who) {
    Tally tally;
    for (int i = 0; i < kRounds; ++i) {
        Values v;
        // The name differs in each round and tells who wrote it, so every update is a real change
        // and the last writer can be recognised.
        v.text("NAME", std::string(who) + std::to_string(i));
        SqiTableInfo dti = host::table_info("SALES", "CUSTOMER");
        RowidQualifier first(1);
        // Set anew in each round. A call that leaves the count unwritten then falls among the
        // failures instead of repeating an earlier count.
        std::int32_t changed = -7;
        int result = driver().update_row(s.vdi, &dti, 1, &first.q, v.count(), v.data(), &changed);
        if ((result == SQI_SUCCESS || result == SQI_SUCCESS_WITH_INFO) && changed == 1)
            ++tally.changed;
        else if (result == SQI_SUCCESS && changed == 0)
            ++tally.unchanged;
        else
            ++tally.failed;
    }
    return tally;
}

// The other process: the same rounds through its own copy of the driver.
TEST_F(Modify, ChildUpdatesOneRow) {
    // The variables are set only by the test that starts this program a second time; in an
    // ordinary run there is no partner and the test is skipped.
    const char* ini = std::getenv("ORVO_MODIFY_CHILD_INI");
    const char* out = std::getenv("ORVO_MODIFY_CHILD_OUT");
    if (ini == nullptr || out == nullptr) GTEST_SKIP() << "run by TwoProcessesUpdateOneRow";
    // Works on the parent's folder, given by the variable, and not on the one this fixture made
    // for itself.
    Session s(ini, 0);
    ASSERT_TRUE(s.connection.connected);
    Tally t = update_rounds(s, "CHILD");
    // Three numbers in the order in which the parent reads them back.
    std::ofstream(out) << t.changed << " " << t.unchanged << " " << t.failed << "\n";
}

TEST_F(Modify, TwoProcessesUpdateOneRow) {
    // A process started with the variable set is the child and must not start another one.
    if (std::getenv("ORVO_MODIFY_CHILD_INI") != nullptr) GTEST_SKIP();
    auto s = session();
    Values a = london_customer(42);
    ASSERT_EQ(insert(*s, "SALES", "CUSTOMER", a).result, SQI_SUCCESS);
    const std::string out = folder.file("child");
    // The shell sets both variables for the child alone, and the filter makes it run just the one
    // test.
    const std::string command = "ORVO_MODIFY_CHILD_INI=" + folder.path.string() +
                                " ORVO_MODIFY_CHILD_OUT=" + out + " " +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=Modify.ChildUpdatesOneRow > /dev/null";
    // popen() returns while the child is still running, so the rounds of both processes can
    // overlap.
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    Tally mine = update_rounds(*s, "PARENT");
    // Waits for the child to end, so its file is complete before it is read. The status is 0 only
    // if the child's test passed or was skipped.
    ASSERT_EQ(pclose(child), 0);
    Tally theirs;
    std::ifstream(out) >> theirs.changed >> theirs.unchanged >> theirs.failed;
    EXPECT_EQ(mine.failed, 0);
    EXPECT_EQ(theirs.failed, 0);
    // A round that lost the row to the other process counts as unchanged, so any split is right as
    // long as all 300 rounds are accounted for.
    EXPECT_EQ(mine.changed + mine.unchanged, kRounds);
    EXPECT_EQ(theirs.changed + theirs.unchanged, kRounds);
    // Either process may lose every race on a loaded machine; together they
    // always change the row.
    EXPECT_GT(mine.changed + theirs.changed, 0);
    const std::string customers = base("SALES", "CUSTOMER");
    auto rows = records(customers);
    ASSERT_EQ(rows.size(), 1u);
    const std::string name = customer_field(rows.at(1), "NAME");
    // Which process writes last is open, but the name must come whole from one of them.
    EXPECT_TRUE(name.rfind("PARENT", 0) == 0 || name.rfind("CHILD", 0) == 0) << name;
    // At least one update went through, so MAINT has turned from 'A' to 'C', whichever process
    // made it.
    EXPECT_EQ(customer_field(rows.at(1), "MAINT"), "C");
    expect_sound(customers);
}

}  // namespace

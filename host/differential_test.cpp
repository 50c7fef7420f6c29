// Random SQL on LINC tables against the same rows in native SQLite tables:
// every answer and, after every change, the whole contents must agree.
//
// One SQLite connection holds both: the LINC databases attached through
// orvo_attach (SALES.CUSTOMER with the views BYCITY and LONDON, SALES.ORDERS,
// STOCK.ITEM) and native copies in main (customer, bycity, london, orders,
// item), whose CHECK constraints refuse what a LINC field cannot hold; their
// rowids follow the LINC record numbers, as both only ever append. A
// native copy keeps LINC's maintenance mark: an insert stores 'A', an update
// 'C', a delete 'D' (without physical deletion a LINC delete marks the row).
// Contents are compared with the mark reduced to deleted or not: putting a
// row back after a failed statement leaves its mark at 'C'.
//
// ORVO_DIFF_SEED (default 1) and ORVO_DIFF_ROUNDS (default 20) choose the run;
// each round is a new random database and 60 statements; by the seed's
// remainder by three, with key ranges planned (0), literal planning (1), or
// key ranges and deletes that remove records (2). Differences found
// once stay below as fixed cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/register.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"

namespace {

constexpr int kStatementsPerRound = 60;

const char* const kNativeSchema = R"(
CREATE TABLE customer(CUSTNO INTEGER UNIQUE CHECK(CUSTNO BETWEEN 0 AND 999999),
  NAME TEXT CHECK(length(NAME) <= 20), CITY TEXT CHECK(length(CITY) <= 10),
  BALANCE REAL CHECK(abs(BALANCE) < 100000), OPENED DATE, MAINT TEXT);
CREATE VIEW bycity(rowid, CUSTNO, NAME, CITY, BALANCE, OPENED, MAINT) AS
  SELECT rowid, * FROM customer;
CREATE VIEW london(rowid, CUSTNO, NAME, CITY, BALANCE, OPENED, MAINT) AS
  SELECT rowid, * FROM customer WHERE CITY = 'LONDON';
CREATE TABLE orders(ORDERNO INTEGER UNIQUE, CUSTNO INTEGER, "ITEM-1" TEXT);
CREATE TABLE item(CODE TEXT UNIQUE CHECK(length(CODE) <= 8),
  DESCR TEXT CHECK(length(DESCR) <= 20), PRICE REAL CHECK(PRICE >= 0 AND PRICE < 100000));
)";

struct Random {
    std::mt19937 engine;
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); }
    bool chance(int in_hundred) { return between(0, 99) < in_hundred; }
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(between(0, static_cast<int>(from.size()) - 1))];
    }
};

// A statement on both sides: the LINC text and the native text.
struct Statement {
    std::string linc;
    std::string native;
};

const std::vector<std::string> kCities = {
    "LONDON", "LEEDS", "PARIS", "OSLO", "london", "LONDON' || char(9) || '", " LONDON", "Zürich"};
const std::vector<std::string> kNames = {"Avery", "Blake", "Casey", "Drew",
                                         "Émile", "0123",  "avery", "Blake Jr"};

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string random_date(Random& r) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", r.between(1990, 2030), r.between(1, 12),
                  r.between(1, 28));
    return quoted(text);
}

std::string random_balance(Random& r) {
    if (r.chance(15)) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", r.between(-999, 999), r.between(0, 99));
    return r.chance(20) ? quoted(text) : text;
}

// A value to compare a column with, in any of the types SQL allows.
std::string operand(Random& r, const std::string& column) {
    if (column == "CUSTNO") {
        const int n = r.between(0, 40);
        switch (r.between(0, 3)) {
            case 0:
                return quoted(std::to_string(n));
            case 1:
                return std::to_string(n) + ".5";
            default:
                return std::to_string(n);
        }
    }
    if (column == "BALANCE") return random_balance(r);
    if (column == "OPENED") return r.chance(80) ? random_date(r) : "20240101";
    if (column == "rowid") return std::to_string(r.between(-1, 45));
    if (r.chance(10)) return std::to_string(r.between(0, 200));
    if (r.chance(10)) return "CAST('0123' AS INTEGER)";
    const std::string text = column == "CITY" ? r.pick(kCities) : r.pick(kNames);
    return quoted(r.chance(30) ? text.substr(0, static_cast<std::size_t>(r.between(1, 3))) : text);
}

std::string condition(Random& r) {
    static const std::vector<std::string> columns = {"CUSTNO", "NAME",  "CITY", "BALANCE",
                                                     "OPENED", "rowid", "MAINT"};
    static const std::vector<std::string> ops = {"=", "<", ">", "<=", ">=", "!=", "<>"};
    static const std::vector<std::string> collations = {"", "", "", " COLLATE NOCASE",
                                                        " COLLATE RTRIM"};
    const std::string& column = r.pick(columns);
    if (column == "MAINT") return r.chance(50) ? "MAINT = 'D'" : "MAINT != 'D'";
    const std::string collation = column == "rowid" ? "" : r.pick(collations);
    if (r.chance(12))
        return column + " BETWEEN " + operand(r, column) + " AND " + operand(r, column) + collation;
    if (r.chance(5)) return column + (r.chance(50) ? " IS NULL" : " IS NOT NULL");
    if (r.chance(6))
        return column + " IN (" + operand(r, column) + ", " + operand(r, column) + ")" + collation;
    // LIKE on text only: on a number it depends on the column's declared type
    // (SQLite may put the constant of an equality in for the column), which
    // the native copies do not share.
    if (r.chance(8) && (column == "NAME" || column == "CITY"))
        return column + " LIKE " + operand(r, column);
    return column + " " + r.pick(ops) + " " + operand(r, column) + collation;
}

std::string where(Random& r) {
    std::string text = condition(r);
    for (int more = r.between(0, 2); more > 0; --more)
        text += (r.chance(80) ? " AND " : " OR ") + condition(r);
    return text;
}

// name -> the LINC table or the native one.
Statement both(const std::string& sql) {
    Statement s{sql, sql};
    const std::pair<const char*, const char*> tables[] = {{"{CUSTOMER}", "customer"},
                                                          {"{BYCITY}", "bycity"},
                                                          {"{LONDON}", "london"},
                                                          {"{ORDERS}", "orders"},
                                                          {"{ITEM}", "item"}};
    for (const auto& [name, native] : tables) {
        std::string linc = std::string("SALES.") + (name + 1);
        linc.pop_back();
        if (std::string(name) == "{ITEM}") linc = "STOCK.ITEM";
        for (std::size_t at; (at = s.linc.find(name)) != std::string::npos;)
            s.linc.replace(at, std::string(name).size(), linc);
        for (std::size_t at; (at = s.native.find(name)) != std::string::npos;)
            s.native.replace(at, std::string(name).size(), native);
    }
    return s;
}

Statement random_select(Random& r) {
    static const std::vector<std::string> views = {"{CUSTOMER}", "{BYCITY}", "{LONDON}"};
    const std::string& from = r.pick(views);
    const std::string w = where(r);
    switch (r.between(0, 4)) {
        case 0:
            return both("SELECT count(*), min(NAME), max(BALANCE), round(total(BALANCE), 2) FROM " +
                        from + " WHERE " + w);
        case 1:
            return both("SELECT CITY, count(*) FROM " + from + " WHERE " + w +
                        " GROUP BY CITY ORDER BY CITY");
        case 2:
            return both("SELECT CUSTNO, NAME FROM " + from + " WHERE " + w +
                        " ORDER BY NAME DESC, CUSTNO LIMIT " + std::to_string(r.between(1, 5)));
        case 3:
            return both(
                "SELECT c.CUSTNO, o.ORDERNO, i.DESCR, i.PRICE FROM {CUSTOMER} c JOIN {ORDERS} o "
                "ON o.CUSTNO = c.CUSTNO JOIN {ITEM} i ON i.CODE = o.\"ITEM-1\" WHERE " +
                w);
        default:
            return both("SELECT rowid, CUSTNO, NAME, CITY, BALANCE, OPENED FROM " + from +
                        " WHERE " + w);
    }
}

// Statements on STOCK.ITEM, whose unique key is a text.
Statement random_item_statement(Random& r) {
    static const std::vector<std::string> codes = {"'BOLT'",           "'NUT'", "'WASHER'",
                                                   "'bolt'",           "'BO'",  "'NUTS'",
                                                   "'NUT' || char(9)", "12",    "'A BOLT'"};
    static const std::vector<std::string> columns = {"CODE", "CODE", "DESCR", "PRICE"};
    static const std::vector<std::string> ops = {"=", "<", ">", "<=", ">=", "!="};
    static const std::vector<std::string> collations = {"", "", " COLLATE NOCASE"};
    const std::string& column = r.pick(columns);
    const std::string value =
        column == "PRICE" ? std::to_string(r.between(0, 999)) + ".25" : r.pick(codes);
    std::string w = column + " " + r.pick(ops) + " " + value + r.pick(collations);
    if (r.chance(30)) w += " AND rowid " + r.pick(ops) + " " + std::to_string(r.between(0, 5));
    switch (r.between(0, 3)) {
        case 0:
            return both("UPDATE {ITEM} SET PRICE = PRICE + 1 WHERE " + w);
        case 1:
            return both("UPDATE {ITEM} SET DESCR = DESCR || 'x' WHERE " + w);
        default:
            return both("SELECT rowid, * FROM {ITEM} WHERE " + w);
    }
}

std::string insert_values(Random& r, int custno) {
    return std::to_string(custno) + ", " + quoted(r.pick(kNames)) + ", " +
           (r.chance(80) ? quoted(r.pick(kCities)) : "NULL") + ", " + random_balance(r) + ", " +
           (r.chance(80) ? random_date(r) : "NULL");
}

Statement random_change(Random& r) {
    std::string w = where(r);
    switch (r.between(0, 4)) {
        case 0: {
            const std::string values = insert_values(r, r.between(1, 45));
            return {"INSERT INTO SALES.CUSTOMER (CUSTNO, NAME, CITY, BALANCE, OPENED) VALUES (" +
                        values + ")",
                    "INSERT INTO customer (CUSTNO, NAME, CITY, BALANCE, OPENED, MAINT) VALUES (" +
                        values + ", 'A')"};
        }
        case 1: {
            static const std::vector<std::string> sets = {"BALANCE = ifnull(BALANCE, 1) * 100",
                                                          "BALANCE = -ifnull(BALANCE, 2)",
                                                          "CITY = 'LONDON'",
                                                          "NAME = NAME || 'x'",
                                                          "CITY = lower(ifnull(CITY, 'x'))",
                                                          "OPENED = '2001-02-03'"};
            const std::string& set = r.pick(sets);
            return {"UPDATE SALES.CUSTOMER SET " + set + " WHERE " + w,
                    "UPDATE customer SET " + set + ", MAINT = 'C' WHERE " + w};
        }
        case 2:
            return {"DELETE FROM SALES.CUSTOMER WHERE " + w,
                    "UPDATE customer SET MAINT = 'D' WHERE " + w};
        case 3:
            return {"UPDATE SALES.LONDON SET NAME = 'Lon' WHERE " + w,
                    "UPDATE customer SET NAME = 'Lon', MAINT = 'C' WHERE CITY = 'LONDON' AND (" +
                        w + ")"};
        default:
            return {"DELETE FROM SALES.LONDON WHERE " + w,
                    "UPDATE customer SET MAINT = 'D' WHERE CITY = 'LONDON' AND (" + w + ")"};
    }
}

class Differential : public ::testing::Test {
protected:
    // A new empty LINC database and native copy, with the connection's FLAGS:
    // bit 32 plans key ranges (else only fully fixed keys), bit 4 makes a
    // delete remove the record, whose number a later insert may take again.
    void open_round(int flags = 32) {
        physical = (flags & 4) != 0;
        sqlite3_close(db);
        db = nullptr;
        folder = std::make_unique<fixture::TempDir>();
        ASSERT_EQ(fixture::write_linc_database(folder->path.string(), fixture::sample_databases()),
                  0);
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_EQ(host::register_host(db, std::make_shared<host::Registry>()), SQLITE_OK);
        const std::string connection =
            "INI=" + folder->path.string() + ";DATE=0;FLAGS=" + std::to_string(flags);
        ASSERT_EQ(run("SELECT orvo_attach('" + connection + "')").size(), 1u);
        ASSERT_EQ(sqlite3_exec(db, kNativeSchema, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
    }
    void SetUp() override { open_round(); }
    void TearDown() override { sqlite3_close(db); }

    // The rows as text lines, or one line "error"; sorted unless ordered.
    std::vector<std::string> run(const std::string& sql, bool sort = false) {
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return {"error: " + std::string(sqlite3_errmsg(db))};
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                const int type = sqlite3_column_type(st, i);
                row += (i ? "|" : "") +
                       (type == SQLITE_NULL ? std::string("NULL") : std::string(text));
            }
            rows.push_back(row);
        }
        const std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
        sqlite3_finalize(st);
        last_error = error;
        if (!error.empty()) return {"error"};
        if (sort) std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::vector<std::string> contents(bool linc) {
        const std::string mark = "CASE MAINT WHEN 'D' THEN 'D' ELSE '-' END";
        std::vector<std::string> rows =
            run("SELECT rowid, CUSTNO, NAME, CITY, BALANCE, OPENED, " + mark + " FROM " +
                (linc ? "SALES.CUSTOMER" : "customer") + " ORDER BY 1");
        for (std::string& item : run(std::string("SELECT 'item', rowid, * FROM ") +
                                     (linc ? "STOCK.ITEM" : "item") + " ORDER BY 2"))
            rows.push_back(std::move(item));
        return rows;
    }

    // Runs the statement on both sides; false after reporting a difference.
    bool same(const Statement& s) {
        const bool ordered = s.linc.find("ORDER BY") != std::string::npos;
        const auto linc = run(s.linc, !ordered);
        const std::string linc_error = last_error;
        const auto native = run(native_text(s.native, linc_error.empty()), !ordered);
        last_error = linc_error + " / " + last_error;
        EXPECT_EQ(linc, native) << s.linc << "\n" << last_error;
        if (linc != native) return false;
        if (s.linc.rfind("SELECT", 0) == 0) return true;
        EXPECT_EQ(contents(true), contents(false)) << "after " << s.linc;
        return !HasFailure();
    }

    // The native statement as it must run when deletes remove records: a
    // delete removes the row, and an insert takes the record number the LINC
    // insert got.
    std::string native_text(const std::string& sql, bool linc_done) {
        if (!physical) return sql;
        const std::string marked = "UPDATE customer SET MAINT = 'D' WHERE ";
        if (sql.rfind(marked, 0) == 0)
            return "DELETE FROM customer WHERE " + sql.substr(marked.size());
        const std::string insert = "INSERT INTO customer (";
        const std::size_t values = sql.find("VALUES (");
        if (!linc_done || sql.rfind(insert, 0) != 0 || values == std::string::npos) return sql;
        const std::string rowid = std::to_string(sqlite3_last_insert_rowid(db));
        return insert + "rowid, " + sql.substr(insert.size(), values - insert.size()) + "VALUES (" +
               rowid + ", " + sql.substr(values + 8);
    }

    void load(Random& r) {
        const int customers = r.between(5, 30);
        for (int custno = 1; custno <= customers; ++custno) {
            const std::string values = insert_values(r, custno * 3 % 41 + 1);
            same({"INSERT INTO SALES.CUSTOMER (CUSTNO, NAME, CITY, BALANCE, OPENED) VALUES (" +
                      values + ")",
                  "INSERT INTO customer (CUSTNO, NAME, CITY, BALANCE, OPENED, MAINT) VALUES (" +
                      values + ", 'A')"});
        }
        static const std::vector<std::string> codes = {"BOLT", "NUT", "WASHER", "bolt"};
        for (const std::string& code : codes) {
            same(both("INSERT INTO {ITEM} (CODE, DESCR, PRICE) VALUES ('" + code + "', 'A " + code +
                      "', " + std::to_string(r.between(0, 999)) + ".25)"));
        }
        for (int order = 1; order <= 12; ++order) {
            same(both("INSERT INTO {ORDERS} (ORDERNO, CUSTNO, \"ITEM-1\") VALUES (" +
                      std::to_string(order) + ", " + std::to_string(r.between(1, 41)) + ", '" +
                      r.pick(codes) + "')"));
        }
    }

    std::unique_ptr<fixture::TempDir> folder;
    std::string last_error;
    sqlite3* db = nullptr;
    bool physical = false;
};

unsigned setting(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

TEST_F(Differential, RandomStatementsAnswerAsNativeTables) {
    const unsigned first = setting("ORVO_DIFF_SEED", 1);
    const unsigned rounds = setting("ORVO_DIFF_ROUNDS", 20);
    for (unsigned seed = first; seed < first + rounds && !HasFailure(); ++seed) {
        static constexpr int kFlags[] = {32, 0, 36};
        open_round(kFlags[seed % 3]);
        Random r{std::mt19937(seed)};
        load(r);
        for (int i = 0; i < kStatementsPerRound && !HasFailure(); ++i)
            same(r.chance(10)   ? random_item_statement(r)
                 : r.chance(70) ? random_select(r)
                                : random_change(r));
        EXPECT_FALSE(HasFailure()) << "seed " << seed;
    }
}

// Differences the random runs found once, kept as fixed cases.
TEST_F(Differential, DifferencesFoundOnceStayFixed) {
    Random r{std::mt19937(1)};
    load(r);
    const Statement found[] = {
        {"UPDATE SALES.CUSTOMER SET BALANCE = 575.18 * 100 WHERE CUSTNO < 20",
         "UPDATE customer SET BALANCE = 575.18 * 100, MAINT = 'C' WHERE CUSTNO < 20"},
        {"UPDATE SALES.CUSTOMER SET CITY = 'LONDON' || char(9) WHERE CUSTNO % 2 = 0",
         "UPDATE customer SET CITY = 'LONDON' || char(9), MAINT = 'C' WHERE CUSTNO % 2 = 0"},
        both("SELECT rowid, * FROM {CUSTOMER} WHERE CITY > 'LONDON'"),
        both("SELECT rowid, CUSTNO, NAME, CITY FROM {BYCITY} WHERE CITY BETWEEN 'LONDON' AND 'M'"),
        both("SELECT rowid, * FROM {CUSTOMER} WHERE CITY = 'london' COLLATE NOCASE"),
        both("SELECT rowid, * FROM {CUSTOMER} WHERE NAME = CAST('0123' AS INTEGER)"),
        both("SELECT rowid, CUSTNO, NAME, CITY FROM {BYCITY} WHERE CITY > CAST(63 AS REAL)"),
        {"UPDATE SALES.CUSTOMER SET NAME = 'X' WHERE CUSTNO = 4 AND rowid > 0",
         "UPDATE customer SET NAME = 'X', MAINT = 'C' WHERE CUSTNO = 4 AND rowid > 0"},
        {"DELETE FROM SALES.CUSTOMER WHERE CUSTNO = 7 AND rowid != 1",
         "UPDATE customer SET MAINT = 'D' WHERE CUSTNO = 7 AND rowid != 1"},
        {"UPDATE SALES.CUSTOMER SET BALANCE = ifnull(BALANCE, 1) * 1000",
         "UPDATE customer SET BALANCE = ifnull(BALANCE, 1) * 1000, MAINT = 'C'"},
        // SQLite makes this OR an IN that it checks by bytes: the module must
        // not offer the IN, or SQLite never checks the OR itself.
        both("INSERT INTO {CUSTOMER} (CUSTNO, NAME) VALUES (90, 'avery')"),
        both("SELECT rowid, CUSTNO FROM {CUSTOMER} WHERE NAME = 'Avery' COLLATE NOCASE OR "
             "NAME = 'Bla'"),
        // A failed statement that had changed a row marked deleted leaves it so.
        {"DELETE FROM SALES.CUSTOMER WHERE rowid = 1",
         "UPDATE customer SET MAINT = 'D' WHERE rowid = 1"},
        {"UPDATE SALES.CUSTOMER SET BALANCE = CASE rowid WHEN 1 THEN 5 ELSE 1e6 END",
         "UPDATE customer SET BALANCE = CASE rowid WHEN 1 THEN 5 ELSE 1e6 END, MAINT = 'C'"},
    };
    for (const Statement& s : found) EXPECT_TRUE(same(s)) << s.linc;
}

}  // namespace

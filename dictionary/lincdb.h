// The database list: lincdb.ini read into one Ispec entry per offered Ispec,
// each with the profile names and profile conditions of its profile file, and
// the table lookup by schema, name and profile visibility.
//
// lincdb.ini lines (at most 1023 characters; longer ones read as several):
//   [NAME]              a database section (the schema); NAME up to 31 characters
//   DBPATH=dir          definition directory for the Ispecs after it ("DBPATH"
//                       exact case in columns 1-6, any one separator character)
//   ISPEC=dir           an Ispec and its data directory (name up to 31 characters)
// A relative dir is taken from the folder that holds lincdb.ini.
// Profile file records read here (complete lines only):
//   P  name in columns 2 .. length-9, upper-cased (profile k = k-th P record)
//   C  column name, spaces, operator digit, separator, connector ('|' = or), value
//   I  value text (kept only for the Ispec named EVENT, as a condition on ISPEC)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dictionary {

inline constexpr std::size_t kMaxNameLength = 31;  // database and Ispec names
inline constexpr std::size_t kMaxProfileNameLength = 30;
inline constexpr std::size_t kMaxDirectoryLength = 1023;

// FLAGS attribute bits.
inline constexpr int kVisibleProfileFlags = 1;
inline constexpr int kUseMaint = 2;
inline constexpr int kPhysicalDeletion = 4;
inline constexpr int kOverrideDirectory = 8;
inline constexpr int kSingleDatabase = 16;
inline constexpr int kKeyRanges = 32;  // query planning may choose any key (planning.h)

// Profile visibility (PROFILEVIS). Any other value behaves as kAll.
inline constexpr int kVisibleIspec = 0;
inline constexpr int kVisibleNonConditional = 1;
inline constexpr int kVisibleConditional = 2;
inline constexpr int kVisibleAll = 3;

inline constexpr int kEventOperator = -1;  // operator code of an I record

struct ProfileCondition {
    std::string column_name;
    int column_number = 0;  // 0 until a table load resolves the name
    std::string value_text;
    int operator_code = 0;
    int profile_number = 0;  // P records read before it
    int connector = 0;       // 1: "or" with the next condition
};

struct IspecEntry {
    std::string database_name;
    std::string ispec_name;
    std::string definition_directory;
    std::string data_directory;
    int column_count = -1;                   // filled on first use (dfn.h)
    std::vector<std::string> profile_names;  // profile k is profile_names[k - 1]
    std::vector<ProfileCondition> conditions;
};

inline int profile_count(const IspecEntry& entry) {
    return static_cast<int>(entry.profile_names.size());
}

// Entries are shared: a table descriptor or a catalog listing keeps its entry
// alive after a new connect or a disconnect replaces the list.
struct DatabaseList {
    std::vector<std::shared_ptr<IspecEntry>> entries;
    int section_count = 0;        // accepted database sections
    bool single_section = false;  // exactly one section accepted
    std::int64_t ini_time = 0;    // modification time of lincdb.ini when read
};

// What reading lincdb.ini takes from the connection.
struct LincdbSettings {
    int flags = 0;
    std::string_view override_directory;
    std::string_view database_name;  // DBNAME, as given
};

// The lincdb.ini path inside an INI directory given with or without a
// trailing backslash.
std::string lincdb_path(std::string_view ini_directory);

// Reads lincdb.ini and every offered Ispec's profile file. A missing or
// unreadable file gives an empty list.
DatabaseList read_lincdb(std::string_view path, const LincdbSettings& settings);

// "%s\_%s_p.dfn" and "%s\_%s.dfn" from the definition directory and Ispec name.
std::string profile_file_path(const IspecEntry& entry);
std::string definition_file_path(const IspecEntry& entry);
// "%s\_%s": the ISAM base name from the data directory and Ispec name.
std::string isam_base_name(const IspecEntry& entry);

struct TableMatch {
    std::shared_ptr<IspecEntry> entry;  // none: not found
    int profile = 0;                    // profile number, 0 when not found
};

// Finds the Ispec entry offering a table. An empty schema or "(null)" means
// none: then every database is searched when the list has a single section,
// and nothing is found otherwise. The table name is compared in upper case.
TableMatch find_table(const DatabaseList& list, std::string_view schema,
                      std::string_view table_name, int visibility);

// ASCII upper case, the way every LINC name is compared.
std::string upper_case(std::string_view text);

}  // namespace dictionary

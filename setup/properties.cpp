/*
 * Builds the linked list of properties that unixODBC's tools show for a data source.
 * append_properties walks a constant table, has make_property turn each row into a heap block, and
 * hangs the finished chain after the installer's last property. The chain is joined only when
 * complete, so a failed allocation leaves the given list as it was. After that unixODBC owns the
 * blocks and frees them with free(), which rules out new.
 */
#include "setup/properties.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include "nvsupp/text.h"

namespace orvoset {

namespace {

// Prompt types in unixODBC's numbering; they choose the kind of input control its tools show.
constexpr int kTextEdit = 1;
constexpr int kListBox = 2;
constexpr int kFileName = 4;

// The texts must have static lifetime: properties point straight at them, and unixODBC frees only
// the array of pointers.
constexpr std::array<const char*, 3> kDates = {"0", "1", "2"};
constexpr std::array<const char*, 4> kProfiles = {"0", "1", "2", "3"};
constexpr std::array<const char*, 2> kYesNo = {"No", "Yes"};

struct PropertyText {
    const char* name;
    const char* value;
    int prompt_type;
    std::span<const char* const> choices;
    const char* help;
};

// Table order is the order in the property sheet. Values that come with choices should be one of
// them.
constexpr std::array kProperties = {
    PropertyText{"INI", "", kFileName, {}, "Directory that holds lincdb.ini."},
    PropertyText{
        "DATE", "0", kListBox, kDates,
        "Date format of LINC date fields: 0 International, 1 United States, 2 United Kingdom."},
    PropertyText{"PROFILEVIS", "3", kListBox, kProfiles,
                 "Tables and profiles shown: 0 Ispec, 1 Non-conditional, 2 Conditional, 3 All."},
    PropertyText{"VisibleProfileFlags", "No", kListBox, kYesNo,
                 "Show the profile flag columns at the front of every record."},
    PropertyText{"UseOrvoMAINT", "No", kListBox, kYesNo,
                 "Hide the column named MAINT and use it as the maintenance column."},
    PropertyText{"PhysicalDeletion", "No", kListBox, kYesNo,
                 "Delete removes records instead of marking them."},
    PropertyText{"OverrideDirectory", "No", kListBox, kYesNo,
                 "Use OVERRIDE in place of each database's DBPATH."},
    PropertyText{"OVERRIDE",
                 "",
                 kTextEdit,
                 {},
                 "Directory that replaces DBPATH when OverrideDirectory is Yes."},
    PropertyText{"SingleDatabase", "No", kListBox, kYesNo,
                 "Read only the DBNAME section of lincdb.ini."},
    PropertyText{"DBNAME",
                 "",
                 kTextEdit,
                 {},
                 "The database section of lincdb.ini to read when SingleDatabase is Yes."},
    PropertyText{"MAXIDX", "-1", kTextEdit, {}, "Maximum Index Columns; -1 means no limit."},
};

// Also takes a half-built property, as free accepts null.
void release(OdbcInstProperty* property) {
    std::free(property->prompt_data);
    std::free(property->help);
    std::free(property);
}

// A property as unixODBC expects it: every block from malloc, the choice texts static.
OdbcInstProperty* make_property(const PropertyText& text) {
    // Zeroed memory matters: next, prompt_data, widget and library start as null, and release
    // relies on that after a partial failure.
    auto* property = static_cast<OdbcInstProperty*>(std::calloc(1, sizeof(OdbcInstProperty)));
    if (property == nullptr) return nullptr;
    nvsupp::copy_cut(text.name, property->name, kPropertyText);
    nvsupp::copy_cut(text.value, property->value, kPropertyText);
    property->prompt_type = text.prompt_type;
    property->help = strdup(text.help);
    if (!text.choices.empty()) {
        // One slot more than the choices, left zero to end the array: "No" and "Yes" take three
        // slots.
        property->prompt_data =
            static_cast<char**>(std::calloc(text.choices.size() + 1, sizeof(char*)));
        if (property->prompt_data != nullptr) {
            for (std::size_t i = 0; i < text.choices.size(); ++i) {
                property->prompt_data[i] = const_cast<char*>(text.choices[i]);
            }
        }
    }
    // A null prompt_data is an error only when there were choices to hold.
    if (property->help == nullptr || (!text.choices.empty() && property->prompt_data == nullptr)) {
        release(property);
        return nullptr;
    }
    return property;
}

}  // namespace

int append_properties(OdbcInstProperty* last) {
    if (last == nullptr) return 1;
    OdbcInstProperty* first = nullptr;
    // tail points at the link to fill next, so the first property needs no special case.
    OdbcInstProperty** tail = &first;
    for (const PropertyText& text : kProperties) {
        OdbcInstProperty* property = make_property(text);
        if (property == nullptr) {
            while (first != nullptr) release(std::exchange(first, first->next));
            return 1;
        }
        *tail = property;
        tail = &property->next;
    }
    // Overwrites the old link, so last must really be the end of its list.
    last->next = first;
    return 0;
}

}  // namespace orvoset

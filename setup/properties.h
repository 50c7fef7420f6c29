// unixODBC's property sheet for a data source (ODBCINSTGetProperties): the
// settings of the connection attribute string as separate keys, with choice
// lists and help texts, so unixODBC's own tools can configure a data source.
//
// Layout of unixODBC's ODBCINSTPROPERTY (odbcinstext.h, unixODBC 2.3):
//   next property, name[1001], value[1001], prompt type, prompt data (a
//   malloc'd null-ended array of texts; unixODBC frees the array only), help
//   (malloc'd, freed by unixODBC), a widget pointer, a refresh flag and the
//   setup library's handle. unixODBC frees each property with free().
#pragma once

namespace orvoset {

inline constexpr int kPropertyText = 1001;

struct OdbcInstProperty {
    OdbcInstProperty* next;
    char name[kPropertyText];
    char value[kPropertyText];
    int prompt_type;
    char** prompt_data;
    char* help;
    void* widget;
    int refresh;
    void* library;
};

// Appends this driver's properties after last; 0 on success, else 1 (no
// properties appended).
int append_properties(OdbcInstProperty* last);

}  // namespace orvoset

/*
 * Maps driver column types to four kinds, and that kind picks the branch both when a datum is
 * bound and when a field is read back. Binding goes from orvo_bind to a number, date or text
 * helper that fills the caller's OrvoBound; some values point back into that struct, so it has to
 * stay where it is while the driver uses it. Reading needs orvo_reader_init once, then orvo_read
 * for the current row, which reuses the reader's two string buffers. Both directions share
 * parse_decimal, and both prefer exact integer work over PostgreSQL's text conversion where the
 * type allows it.
 */
#include "values.h"

#include <string.h>

#include "catalog/pg_type.h"
#include "datatype/timestamp.h"
#include "lib/stringinfo.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/lsyscache.h"
#include "utils/numeric.h"

#define SHORT_TEXT 254    /* longer texts travel as a long value */
#define DATE_VALUE_TYPE 9 /* the driver reads any date by its fields */
#define TARGET_CHAR 1
#define TARGET_BIGINT (-5)
#define TARGET_TIMESTAMP 93

/* Passed to the driver as raw memory for TARGET_TIMESTAMP, so field order and widths are part of
   the call: six 16-bit fields, then a 32-bit one, 16 bytes in all. Only year, month and day are
   used afterwards. */
typedef struct Timestamp32 {
    int16_t year;
    uint16_t month, day, hour, minute, second;
    uint32_t fraction;
} Timestamp32;

/* A decimal number as text: sign, integer digits and fraction digits. */
typedef struct Decimal {
    bool negative;
    /* Both pointers run into the text given to parse_decimal and are not NUL-terminated, so that
       text must outlive the Decimal and the lengths must be respected. */
    const char* whole;
    int whole_length;
    const char* fraction;
    int fraction_length;
} Decimal;

OrvoKind orvo_kind(const SqiColumnInfo* column) {
    switch (orvo_column_type(column)) {
        case SQI_TYPE_INTEGER:
            return ORVO_INTEGER;
        case SQI_TYPE_NUMERIC:
            return ORVO_NUMERIC;
        case SQI_TYPE_TIMESTAMP:
            return ORVO_DATE;
        /* Any type without a case of its own is handled as characters. */
        default:
            return ORVO_TEXT;
    }
}

static int column_scale(const SqiColumnInfo* column) {
    /* Clamped to 0..38, the digit limit to_numeric applies. Kinds other than numeric get 0, so an
       integer column takes 7.00 but not 7.5. */
    return orvo_kind(column) == ORVO_NUMERIC ? Max(0, Min(column->scale, 38)) : 0;
}

/* The result is allocated in the current memory context. */
char* orvo_type_name(const SqiColumnInfo* column) {
    const int size = column->column_size;
    const int scale = column_scale(column);
    switch (orvo_kind(column)) {
        case ORVO_INTEGER:
            return pstrdup("integer");
        case ORVO_NUMERIC:
            /* Eighteen nines stay below 2^63, so any whole number of that size fits a bigint;
               nineteen digits might not. */
            if (scale == 0 && size <= 18) return pstrdup("bigint");
            /* Precision is raised to at least the scale and at least 1: size 2 with scale 4 gives
               numeric(4,4). */
            return psprintf("numeric(%d,%d)", Max(Max(size, scale), 1), scale);
        case ORVO_DATE:
            return pstrdup("date");
        case ORVO_TEXT:
            break;
    }
    /* 10485760 is the longest length PostgreSQL accepts for varchar(n); a size beyond it, or one
       not above zero, becomes unbounded text. */
    return size > 0 && size <= 10485760 ? psprintf("varchar(%d)", size) : pstrdup("text");
}

static bool all_digits(const char* text, int length) {
    int i;
    for (i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

/* Splits the text in place without copying. Blanks around the number and one leading sign are
   accepted, as are "5." and ".5"; a lone "." or an empty text is not, and neither is an exponent
   or "NaN", because only digits may remain. */
static bool parse_decimal(const char* text, Decimal* out) {
    const char* end;
    const char* point;
    while (*text == ' ') text++;
    end = text + strlen(text);
    while (end > text && end[-1] == ' ') end--;
    out->negative = false;
    if (text < end && (*text == '-' || *text == '+')) out->negative = *text++ == '-';
    point = memchr(text, '.', end - text);
    out->whole = text;
    out->whole_length = (int)((point != NULL ? point : end) - text);
    /* Without a point the fraction starts at end, which makes its length 0 rather than leaving a
       null pointer for later loops. */
    out->fraction = point != NULL ? point + 1 : end;
    out->fraction_length = (int)(end - out->fraction);
    if (out->whole_length == 0 && out->fraction_length == 0) return false;
    return all_digits(out->whole, out->whole_length) &&
           all_digits(out->fraction, out->fraction_length);
}

/* The numeric structure for a decimal of at most `scale` decimals; false
   when it has more (after dropping trailing zeros) or more than 38 digits. */
static bool to_numeric(Decimal d, int scale, SqiNumeric* out) {
    /* 38 digits stay below 2^127, so the 128-bit accumulator cannot overflow. */
    unsigned __int128 magnitude = 0;
    int digits = 0;
    int i;
    /* Only zeros beyond the scale are dropped. At scale 1, "12.50" becomes 12.5 and is stored as
       magnitude 125 with scale 1, while "12.55" is refused because nothing is rounded here. */
    while (d.fraction_length > scale && d.fraction[d.fraction_length - 1] == '0')
        d.fraction_length--;
    if (d.fraction_length > scale) return false;
    for (i = 0; i < d.whole_length + d.fraction_length; i++) {
        const char c = i < d.whole_length ? d.whole[i] : d.fraction[i - d.whole_length];
        /* Leading zeros do not use up precision: "0.05" counts one digit, magnitude 5, and keeps
           scale 2. */
        if (digits == 0 && c == '0') continue;
        if (++digits > 38) return false;
        magnitude = magnitude * 10 + (unsigned)(c - '0');
    }
    memset(out, 0, sizeof *out);
    out->precision = (uint8_t)Max(digits, 1);
    out->scale = (int8_t)d.fraction_length;
    /* 1 stands for plus and 0 for minus; a negative zero is sent as plus. */
    out->sign = d.negative && magnitude != 0 ? 0 : 1;
    /* The magnitude is written lowest byte first, whatever the byte order of the machine: 1250
       gives 0xE2, 0x04, then zeros. */
    for (i = 0; i < 16; i++) {
        out->magnitude[i] = (uint8_t)(magnitude & 0xFF);
        magnitude >>= 8;
    }
    return true;
}

/* The one place where the two uses of binding part. A condition gets a quiet false, which callers
   pass straight on; for a value to write, ereport(ERROR) leaves by a long jump and does not
   return. */
static bool refuse(bool condition, const SqiColumnInfo* column, const char* why,
                   const char* value) {
    char name[64];
    if (condition) return false;
    orvo_column_name(column, name, sizeof name);
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                    errmsg("LINC column %s cannot hold %s: %s", name, value, why)));
    return false;
}

static bool bind_number(Datum datum, Oid type_id, const SqiColumnInfo* column, bool condition,
                        OrvoBound* b) {
    const int scale = column_scale(column);
    Decimal d;
    char* text;
    /* Integer datums go over as 64-bit values whatever the column's scale, skipping both the text
       form and the scale check. */
    if (type_id == INT2OID || type_id == INT4OID || type_id == INT8OID) {
        const int64 number = type_id == INT2OID   ? DatumGetInt16(datum)
                             : type_id == INT4OID ? DatumGetInt32(datum)
                                                  : DatumGetInt64(datum);
        b->value.type = SQI_VALUE_INT64;
        b->value.data.int64 = number;
        return true;
    }
    /* A condition of another type, such as a float, is given up here. A value to write goes on
       through its type's text form, so a float printed with an exponent is refused by
       parse_decimal. */
    if (condition && type_id != NUMERICOID) return false;
    {
        Oid output;
        bool varlena;
        getTypeOutputInfo(type_id, &output, &varlena);
        text = OidOutputFunctionCall(output, datum);
    }
    if (!parse_decimal(text, &d)) return refuse(condition, column, "not a number", text);
    b->value.type = SQI_VALUE_NUMERIC;
    if (!to_numeric(d, scale, &b->value.data.numeric)) {
        return refuse(condition, column, "more decimals or digits than the field holds", text);
    }
    return true;
}

static bool parse_iso_date(const char* text, SqiDate* out) {
    int year, month, day;
    /* The length test comes first because the fixed positions after it are read without further
       bounds checks. */
    if (strlen(text) != 10 || text[4] != '-' || text[7] != '-' || !all_digits(text, 4) ||
        !all_digits(text + 5, 2) || !all_digits(text + 8, 2)) {
        return false;
    }
    /* atoi stops at the '-' after each part, so no copies of the pieces are needed. */
    year = atoi(text);
    month = atoi(text + 5);
    day = atoi(text + 8);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    out->year = (int16_t)year;
    out->month = (uint16_t)month;
    out->day = (uint16_t)day;
    return true;
}

static bool bind_date(Datum datum, Oid type_id, const SqiColumnInfo* column, bool condition,
                      OrvoBound* b) {
    b->value.type = DATE_VALUE_TYPE;
    if (type_id == DATEOID) {
        const DateADT date = DatumGetDateADT(datum);
        int year, month, day;
        /* Infinite dates are special values of DateADT, so they must be caught before the calendar
           arithmetic below. */
        if (DATE_NOT_FINITE(date))
            return refuse(condition, column, "not a finite date", "infinity");
        /* A DateADT counts days from 2000-01-01 while j2date expects a Julian day, hence the
           offset: date 0 comes out as 2000, 1, 1. Years BC come out below 1 and fail the next
           test. */
        j2date(date + POSTGRES_EPOCH_JDATE, &year, &month, &day);
        if (year < 1 || year > 9999) return refuse(condition, column, "year out of range", "date");
        b->value.data.date.year = (int16_t)year;
        b->value.data.date.month = (uint16_t)month;
        b->value.data.date.day = (uint16_t)day;
        return true;
    }
    /* Only a date datum can narrow the scan. Other types are converted only for writing, and their
       output must be exactly ten characters, so a timestamp's text with its time of day is
       refused. */
    if (condition) return false;
    {
        Oid output;
        bool varlena;
        char* text;
        getTypeOutputInfo(type_id, &output, &varlena);
        text = OidOutputFunctionCall(output, datum);
        if (!parse_iso_date(text, &b->value.data.date)) {
            return refuse(condition, column, "not a date YYYY-MM-DD", text);
        }
    }
    return true;
}

/* Takes no condition flag because nothing is refused here: text too long for a plain string value
   is sent as a long value instead. */
static bool bind_text(Datum datum, Oid type_id, OrvoBound* b) {
    Oid output;
    bool varlena;
    size_t length;
    getTypeOutputInfo(type_id, &output, &varlena);
    b->text = OidOutputFunctionCall(output, datum);
    length = strlen(b->text);
    /* Length is in bytes, not characters: 254 bytes still go as a string, 255 as a long value. */
    if (length > SHORT_TEXT) {
        b->long_value.text = b->text;
        b->long_value.length = (int32_t)Min(length, (size_t)PG_INT32_MAX);
        b->long_value.position = 0;
        b->value.type = SQI_VALUE_LONG;
        /* Points into b itself, so copying or moving the OrvoBound after this leaves the value
           aimed at the old storage. */
        b->value.data.long_value = &b->long_value;
        return true;
    }
    b->value.type = SQI_VALUE_STRING;
    b->value.data.string = b->text;
    return true;
}

bool orvo_bind(Datum datum, bool is_null, Oid type_id, const SqiColumnInfo* column, bool condition,
               OrvoBound* b) {
    /* Clears whatever an earlier use left, including is_null, which the helpers do not set. */
    memset(b, 0, sizeof *b);
    if (is_null) {
        if (condition) return false; /* compares true with nothing */
        /* A NULL to write has the same form for every kind of column, so the kind is not looked
           at. */
        b->value.type = SQI_VALUE_STRING;
        b->value.is_null = 1;
        b->value.data.string = "";
        return true;
    }
    switch (orvo_kind(column)) {
        case ORVO_INTEGER:
        case ORVO_NUMERIC:
            return bind_number(datum, type_id, column, condition, b);
        case ORVO_DATE:
            return bind_date(datum, type_id, column, condition, b);
        case ORVO_TEXT:
            break;
    }
    return bind_text(datum, type_id, b);
}

void orvo_bind_row_address(int32_t record_number, OrvoBound* b) {
    const int32_t* address;
    memset(b, 0, sizeof *b);
    b->record_number = record_number;
    b->value.type = SQI_VALUE_INT32;
    /* The address is that of b's own member, not of the parameter, which is gone after the return.
       b must therefore stay in place until the driver has read through the pointer. */
    address = &b->record_number;
    StaticAssertStmt(sizeof address <= sizeof b->value.data.bytes, "pointer fits the value");
    /* It is the pointer's own bytes that are stored in the value, not the number it points at. */
    memcpy(b->value.data.bytes, &address, sizeof address);
}

/* ---- reading ---- */

void orvo_reader_init(OrvoReader* r, int32_t col_num, const SqiColumnInfo* column, Oid type_id,
                      int32 typmod) {
    Oid input;
    r->col_num = col_num;
    r->kind = orvo_kind(column);
    r->type_id = type_id;
    r->typmod = typmod;
    /* The input function is looked up once here, so rows do not repeat the catalog lookup. */
    getTypeInputInfo(type_id, &input, &r->io_param);
    fmgr_info(input, &r->input);
    initStringInfo(&r->text);
    initStringInfo(&r->scratch);
}

/* Host column col_num as the driver's text, read in pieces when it is long;
   false when the driver refused. */
static bool read_text(const OrvoSqi* s, SqiIterator* vdi, int32_t col_num, StringInfo out,
                      bool* is_null) {
    char buffer[1024];
    /* Empties the buffer but keeps its memory; it also leaves a terminating NUL, so a zero-length
       field reads as "". */
    resetStringInfo(out);
    *is_null = false;
    for (;;) {
        int32_t length = 0;
        const int32_t result =
            s->get_data(vdi, col_num, TARGET_CHAR, buffer, sizeof buffer, &length);
        if (result == SQI_ERROR) return false;
        /* A negative length means NULL only if nothing has been collected; after earlier pieces it
           just ends the text. */
        if (length < 0) {
            *is_null = out->len == 0;
            return true;
        }
        /* The reported length may exceed what fits, so it is capped at 1023 bytes, the buffer less
           its terminator. */
        appendBinaryStringInfo(out, buffer, Min(length, (int32_t)sizeof buffer - 1));
        /* SQI_SUCCESS_WITH_INFO is taken to mean that more of the field follows, so the loop asks
           for the next piece. */
        if (result != SQI_SUCCESS_WITH_INFO) return true;
    }
}

/* "+0012.50" -> "12.50", "-000" -> "0". */
static const char* canonical_decimal(const StringInfo text, StringInfo out) {
    Decimal d;
    bool zero;
    int i;
    /* Text that is no decimal is returned unchanged, leaving the type's input function to judge
       it. The result thus lies in either text or out and lasts only until that buffer is next
       reset. */
    if (!parse_decimal(text->data, &d)) return text->data;
    while (d.whole_length > 0 && d.whole[0] == '0') d.whole++, d.whole_length--;
    /* Zero needs an empty integer part and only '0' in the fraction; "-0.00" then loses its sign
       and gives "0.00". */
    zero = d.whole_length == 0;
    for (i = 0; i < d.fraction_length; i++) zero = zero && d.fraction[i] == '0';
    resetStringInfo(out);
    if (d.negative && !zero) appendStringInfoChar(out, '-');
    if (d.whole_length == 0) appendStringInfoChar(out, '0');
    appendBinaryStringInfo(out, d.whole, d.whole_length);
    if (d.fraction_length > 0) {
        appendStringInfoChar(out, '.');
        appendBinaryStringInfo(out, d.fraction, d.fraction_length);
    }
    return out->data;
}

/* The decimal's digits as one whole number (the decimals scaled in); false
   past 18 digits. */
static bool scaled_int64(const Decimal* d, int64* out) {
    int64 value = 0;
    int i;
    /* Eighteen digits cannot overflow an int64. Leading zeros count here, so a long zero-padded
       field takes the slower text route. */
    if (d->whole_length + d->fraction_length > 18) return false;
    for (i = 0; i < d->whole_length; i++) value = value * 10 + (d->whole[i] - '0');
    for (i = 0; i < d->fraction_length; i++) value = value * 10 + (d->fraction[i] - '0');
    *out = d->negative ? -value : value;
    return true;
}

/* Whether numeric(p,s) takes the decimal exactly as it is. */
static bool fits_typmod(const Decimal* d, int32 typmod) {
    int precision, scale, whole = d->whole_length, i;
    /* A typmod below VARHDRSZ means numeric without declared precision, which takes any decimal. */
    if (typmod < (int32)VARHDRSZ) return true;
    /* Unpacks PostgreSQL's encoding. numeric(9,2) has typmod 589830; less the 4 bytes of VARHDRSZ
       it is 589826, whose upper half is 9 and whose low 11 bits are 2. */
    precision = ((typmod - VARHDRSZ) >> 16) & 0xffff;
    scale = (typmod - VARHDRSZ) & 0x7ff;
    for (i = 0; i < d->whole_length && d->whole[i] == '0'; i++) whole--;
    /* The fraction must have exactly the declared number of digits, since otherwise the input
       function has to pad or round. For numeric(9,2), "1234567.50" passes with seven whole digits,
       and "1.5" does not. Scales from 1024 up, the encoding of negative ones, are left to it too. */
    return scale < 1024 && d->fraction_length == scale && whole <= precision - scale;
}

/* A decimal field as a numeric or bigint without the text input routine. */
static bool decimal_datum(const OrvoReader* r, const char* text, Datum* out) {
    Decimal d;
    int64 value;
    /* "12.50" becomes 1250 here, and dividing by 10^2 below restores 12.50 with both decimals
       shown. False means only that the shortcut does not apply; the caller then goes through text. */
    if (!parse_decimal(text, &d) || !scaled_int64(&d, &value)) return false;
    if (r->type_id == NUMERICOID && fits_typmod(&d, r->typmod)) {
        *out = NumericGetDatum(int64_div_fast_to_numeric(value, d.fraction_length));
        return true;
    }
    if (r->type_id == INT8OID && d.fraction_length == 0) {
        *out = Int64GetDatum(value);
        return true;
    }
    return false;
}

static Datum from_text(OrvoReader* r, const char* text) {
    return InputFunctionCall(&r->input, (char*)text, r->io_param, r->typmod);
}

/* When this returns true with *is_null set, *out has not been written. Errors in converting a
   value are raised by the input function, not returned. */
bool orvo_read(const OrvoSqi* s, SqiIterator* vdi, OrvoReader* r, Datum* out, bool* is_null) {
    int32_t length = 0;
    StringInfo text = &r->text;
    *is_null = false;
    if (r->kind == ORVO_INTEGER) {
        int64 number = 0;
        char digits[32];
        if (s->get_data(vdi, r->col_num, TARGET_BIGINT, &number, sizeof number, &length) ==
            SQI_ERROR) {
            return false;
        }
        *is_null = length < 0;
        if (*is_null) return true;
        if (r->type_id == INT8OID)
            *out = Int64GetDatum(number);
        else if (r->type_id == INT4OID && number >= PG_INT32_MIN && number <= PG_INT32_MAX)
            *out = Int32GetDatum((int32)number);
        else {
            /* An int4 out of range comes here too, so that the type's own input function raises
               the error instead of the number being cut short. */
            snprintf(digits, sizeof digits, INT64_FORMAT, number);
            *out = from_text(r, digits);
        }
        return true;
    }
    if (r->kind == ORVO_DATE) {
        Timestamp32 t;
        char iso[16];
        memset(&t, 0, sizeof t);
        if (s->get_data(vdi, r->col_num, TARGET_TIMESTAMP, &t, sizeof t, &length) == SQI_ERROR) {
            return false;
        }
        *is_null = length < 0;
        if (*is_null) return true;
        /* A plausible date for a date column is converted directly; other target types and fields
           outside these ranges go to the input function as text such as "2024-03-05". */
        if (r->type_id == DATEOID && t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
            t.day <= 31) {
            *out = DateADTGetDatum(date2j(t.year, t.month, t.day) - POSTGRES_EPOCH_JDATE);
            return true;
        }
        snprintf(iso, sizeof iso, "%04d-%02u-%02u", t.year % 10000, t.month % 100u, t.day % 100u);
        *out = from_text(r, iso);
        return true;
    }
    if (!read_text(s, vdi, r->col_num, text, is_null)) return false;
    if (*is_null) return true;
    if (r->kind == ORVO_NUMERIC) {
        if (!decimal_datum(r, text->data, out))
            *out = from_text(r, canonical_decimal(text, &r->scratch));
        return true;
    }
    /* Kept before the blanks are cut: "AB   " gives raw_length 5 and the value "AB". An all-blank
       field becomes the empty string before conversion. */
    r->raw_length = text->len;
    while (text->len > 0 && text->data[text->len - 1] == ' ') text->data[--text->len] = '\0';
    *out = from_text(r, text->data);
    return true;
}

bool orvo_read_rowid(const OrvoSqi* s, SqiIterator* vdi, int32_t* record_number) {
    int32_t length = 0;
    *record_number = 0;
    /* Only a driver error gives false. The returned length is not looked at, so the zero set above
       stands if the driver stores nothing. */
    return s->get_data(vdi, SQI_ROWID_COLUMN, SQI_TYPE_INTEGER, record_number,
                       sizeof *record_number, &length) != SQI_ERROR;
}

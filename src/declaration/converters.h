// The table converters: each writes one report table of a VAT return (the
// "data" of the web service's reply for its report table code) into its
// grid of the declaration template.
//
// Common contract:
// - `declaration` is the template's element "zzsybsbSbbdxxVO", or null.
//   Each converter searches only below its own table element.
// - Returns false, without writing, when `declaration` is null or an element
//   the converter needs is missing (the exceptions that write first are
//   noted); true otherwise, also when the data reaches no cell.
// - Cells the data does not reach keep the template's text. A missing or
//   null amount member writes "0.00", a missing or null integer "0".
// - A member of the wrong JSON type (text for an amount, an object where an
//   array belongs, ...) raises Json::LogicError; a non-finite amount raises
//   AmountError (declaration/cells.h). Nothing here catches them; cells
//   written before the error stay written.
// - The data is only read; the caller keeps it.
#ifndef QUORVANE_DECLARATION_CONVERTERS_H_
#define QUORVANE_DECLARATION_CONVERTERS_H_

#include <json/value.h>
#include <tinyxml2.h>

// The 41 lines of the main table.
constexpr int kZbLineCount = 41;

// Cell name of each main-table line, indexed by line number; entry 0 is the
// empty string and names no cell. g_strZbFieldNames[1] is "asysljsxse",
// g_strZbFieldNames[41] is "bqybtsedfjyfj".
extern const char* const g_strZbFieldNames[kZbLineCount + 1];

// Main table ("zzs102000"). Grid "zzssyyybnsr_zb"/"zbGrid" with four
// "zbGridlbVO" rows (more are ignored). Each line record of
// `data`["zzs102000s"] writes its four amounts into rows 1 to 4 of the
// cell g_strZbFieldNames names for its "hc" (e.g. hc = 19: cell "ynse").
// Records apply in array order (a later duplicate wins); an "hc" below 1 or
// above 41 writes nothing. Returns false when the grid or one of the four
// rows is missing.
bool ZZS_FillMainTable(tinyxml2::XMLElement* declaration,
                       const Json::Value& data);

// Schedule 1 ("zzs102010"). Record i of the array `data` fills the i-th
// "bqxsqkmxbGridlbVO" row of "zzssyyybnsr01_bqxsqkmxb"/"bqxsqkmxbGrid";
// records beyond the last row are ignored. Returns false when the grid is
// missing.
bool ZZS_FillSchedule1(tinyxml2::XMLElement* declaration,
                       const Json::Value& data);

// Schedule 2 ("zzs102020"). Record i of the array `data` fills the i-th
// "bqjxsemxbGridlbVO" row of "zzssyyybnsr02_bqjxsemxb"/"bqjxsemxbGrid".
// Returns false when the grid is missing.
bool ZZS_FillSchedule2(tinyxml2::XMLElement* declaration,
                       const Json::Value& data);

// Schedule 3 ("zzs102030"). Record i of the array `data` fills the i-th
// "ysfwkcxmmxGridlbVO" row of "zzssyyybnsr03_ysfwkcxmmx"/"ysfwkcxmmxGrid".
// Returns false when the grid is missing.
bool ZZS_FillSchedule3(tinyxml2::XMLElement* declaration,
                       const Json::Value& data);

// Schedule 4 ("zzs102040"). Record i of the array `data` fills the i-th
// "bqjxsemxbGridlbVO" row of "zzssyyybnsr04_bqjxsemxb"/"bqjxsemxbGrid":
// records 0 to 4 as tax-offset lines, later ones as additional-deduction
// lines, whatever the template holds. Returns false when the grid is
// missing.
bool ZZS_FillSchedule4(tinyxml2::XMLElement* declaration,
                       const Json::Value& data);

// Schedule 5 surcharges ("zzs102050"). Table "zzsfjssb" with grid
// "fjsxxGrid" (three "fjsxxGridlb" rows) and form "fjsxxForm".
// `data`["zzs102050s"] rows 0, 1, 2 fill grid rows 2, 3, 1 (a missing row
// reads as null; rows beyond the third are ignored); `data`["zzs102050Jbxx"]
// fills the form. A row's "jmxzdm" ("0001-0002") is split at its hyphen
// into two cells (no hyphen: the whole text and an empty second cell).
// Returns false, writing nothing, when the grid or one of its three rows is
// missing; false after writing the grid rows when "fjsxxForm" is missing.
bool ZZS_FillSchedule5(tinyxml2::XMLElement* declaration,
                       const Json::Value& data);

// Reduction ("zzs101020") and exemption ("zzs101021") detail, table
// "zzsjmssbmxb". Report row 0 of either array is never read. Reduction rows
// from index 1 and exemption rows from index 3 each become a new row
// appended to "zzsjmssbmxbjsxmGrid" / "zzsjmssbmxbmsxmGrid", with "jmxzDm"
// split at its hyphen as in schedule 5. Exemption rows 1 and 2 each append
// one cell to template rows 2 and 3 of the exemption grid. New nodes are
// made in `document`, which owns them.
// Returns false when `declaration` or `document` is null or the table or
// reduction grid is missing (nothing written), or when the exemption grid
// or one of its three template rows is missing (the reduction rows, and
// possibly template row 2's cell, are then already added).
// REQUIRES: `declaration`, when not null, belongs to `document`.
bool ZZS_FillReliefDetail(tinyxml2::XMLElement* declaration,
                          const Json::Value& reduction,
                          const Json::Value& exemption,
                          tinyxml2::XMLDocument* document);

// The rows ZZS_FillReliefDetail appends for these tables: the reduction
// rows from index 1 and the exemption rows from index 3 (of an array; 0
// for anything else, which it does not read as rows).
//   reduction of 3 rows, exemption of 4 -> 3
size_t ZZS_ReliefDetailRows(const Json::Value& reduction,
                            const Json::Value& exemption);

#endif  // QUORVANE_DECLARATION_CONVERTERS_H_

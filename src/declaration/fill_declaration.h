// The conversion of one VAT return: its report tables, asked of a table
// source one at a time in a fixed order, written into the declaration
// template, and the filled document printed.
//
//   MyTables tables;                 // a CTableSource
//   FillFailure failure;
//   if (ZZS_FillDeclaration(&document, path, &tables, &failure))
//     gbk = ZZS_PrintDeclaration(&document);
//   else
//     ... failure.label, failure.cause ...
#ifndef QUORVANE_DECLARATION_FILL_DECLARATION_H_
#define QUORVANE_DECLARATION_FILL_DECLARATION_H_

#include <json/value.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

// Where the conversion gets the report tables of the return it converts
// (the web service, or tables held in memory).
class CTableSource {
 public:
  virtual ~CTableSource() = default;

  // Fetches report table `code` ("zzs102000"), which people know as
  // `label` (GBK, "主表"). On success stores the table's data in *data
  // (which the caller owns and has emptied) and returns true. On failure
  // returns false with the cause in *failure (GBK, for the run log).
  virtual bool Fetch(const char* code, const std::string& label,
                     Json::Value* data, std::string* failure) = 0;
};

// Why a fill ended before its last table.
struct FillFailure {
  // The failed step's failure label (GBK), e.g. "主表获取失败" for a fetch
  // that failed, "主表转化失败" for a template that lacks the table's grid.
  std::string label;
  // Its cause (GBK): the source's failure text, or what the template
  // lacks: "template <path>: no element zzsybsbSbbdxxVO below its root".
  std::string cause;
};

// The report table codes in the order ZZS_FillDeclaration asks for them:
// "zzs102000", "zzs102010", ..., "zzs102050", "zzs101020", "zzs101021".
std::vector<std::string> DeclarationTableCodes();

// Fills `document`, the loaded template, with the tables of `source`: asks
// for each table in the order of DeclarationTableCodes() and writes it
// with its converter (declaration/converters.h) into the grids below the
// element "zzsybsbSbbdxxVO" of the document's root element; the reduction
// table is held for the exemption table, which is written with it. Each
// table is dropped as soon as it is written. Returns true when every table
// was written. The first failure, a fetch or a table whose grid the
// template lacks, ends the fill: returns false with *failure set (a cause
// in the template names it by `template_path`, as PathForLog shows it); no
// later table is asked for, and what was written stays. Errors of the JSON
// library for a member of the wrong type, and AmountError, propagate
// (declaration/converters.h).
// REQUIRES: document, source and failure are not null.
bool ZZS_FillDeclaration(tinyxml2::XMLDocument* document,
                         const std::wstring& template_path,
                         CTableSource* source, FillFailure* failure);

// The document as the library hands it on: printed by tinyxml2 (indented,
// no byte-order mark, the declaration as the template has it) and
// converted to GBK. Leaves `document` empty: its DOM goes once printed, so
// that it does not stay beside the copies of the text.
std::string ZZS_PrintDeclaration(tinyxml2::XMLDocument* document);

// The same print left in UTF-8: the text that ZZS_PrintDeclaration converts
// to GBK (for a host that asked for UTF-8, or a check of the printed form).
// Leaves `document` empty likewise.
std::string ZZS_PrintDeclarationUtf8(tinyxml2::XMLDocument* document);

#endif  // QUORVANE_DECLARATION_FILL_DECLARATION_H_

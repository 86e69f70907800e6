// The conversion of one VAT return: its report tables, asked of a table
// source one at a time in a fixed order, written into the declaration
// template, and the filled document printed.
//
//   MyTables tables;                 // a CTableSource
//   Failure failure;
//   if (ZZS_FillDeclaration(&document, path, &tables, &failure))
//     gbk = ZZS_PrintDeclaration(&document);
//   else
//     ... failure.label, failure.cause ...
#ifndef QUORVANE_DECLARATION_FILL_DECLARATION_H_
#define QUORVANE_DECLARATION_FILL_DECLARATION_H_

#include <json/value.h>
#include <tinyxml2.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/failure.h"

// Where the conversion gets the report tables of the return it converts
// (the web service, or tables held in memory).
class CTableSource {
 public:
  virtual ~CTableSource() = default;

  // Fetches report table `code` ("zzs102000"), which people know as
  // `label` ("主表", UTF-8). On success stores the table's data in *data
  // (which the caller owns and has emptied) and returns true. On failure
  // returns false with the cause in *cause (UTF-8, for people).
  virtual bool Fetch(const char* code, const std::string& label,
                     Json::Value* data, std::string* cause) = 0;

  // Told how far the conversion has come: `done` of the `total` tables are
  // handled, the last of them known as `label` (UTF-8), and the conversion
  // goes on with the table `next` ("" after the last). Called with done 0
  // and the first table's label before the first Fetch, then once each
  // table is handled: fetched and, where it is written alone, written (the
  // reduction table when fetched; it is written with the exemption table).
  // Returns true to go on; false, with *failure set, ends the conversion
  // there with that failure. The default goes on.
  virtual bool Progress(size_t done, size_t total, const std::string& label,
                        const std::string& next, Failure* failure);
};

// The report table codes in the order ZZS_FillDeclaration asks for them:
// "zzs102000", "zzs102010", ..., "zzs102050", "zzs101020", "zzs101021".
std::vector<std::string> DeclarationTableCodes();

// The most relief detail rows (ZZS_ReliefDetailRows) a document takes:
// each becomes about 2.5 KB of the template's DOM, made while both relief
// tables' JSON is held, so that 150,000 rows take about 375 MB of it and a
// run stays within 1 GiB.
constexpr size_t kMaxReliefRows = 150000;

// Fills `document`, the loaded template, with the tables of `source`: asks
// for each table in the order of DeclarationTableCodes() and writes it
// with its converter (declaration/converters.h) into the grids below the
// element "zzsybsbSbbdxxVO" of the document's root element; the reduction
// table is held for the exemption table, which is written with it. Each
// table is dropped as soon as it is written. Returns true when every table
// was written. The first failure ends the fill: returns false with
// *failure set to the failed step, "主表获取失败" with the source's cause
// for a fetch, "主表转化失败" for a table whose grid the template lacks
// (the cause names the template by `template_path`, TemplateCause); no
// later table is asked for, and what was written stays. The source is told
// of the progress (CTableSource::Progress) and may end the fill there with
// a failure of its own. The fill fails likewise for:
// - a main table without data (null: a document of zeros is no answer):
//   "主表获取失败", the reply of code "200" holds no data; any other
//   table without data is an empty table, and an empty array or object,
//   of any table, is converted as no data;
// - a member of the wrong type (Json::LogicError) or a non-finite amount
//   (AmountError): the table's conversion step, "附表三转化失败" or
//   "减税、免税转化失败", with the error's text as the cause;
// - more than `max_relief_rows` relief detail rows: "减税、免税转化失败",
//   the relief tables hold 200002 rows, more than the 150000 a document
//   takes.
// REQUIRES: document, source and failure are not null.
bool ZZS_FillDeclaration(tinyxml2::XMLDocument* document,
                         const std::wstring& template_path,
                         CTableSource* source, Failure* failure,
                         size_t max_relief_rows = kMaxReliefRows);

// The cause of a failure that lies in the template at `template_path`,
// the path as PathUtf8 gives it:
//   TemplateCause(path, "no such file") -> "template <path>: no such file"
std::string TemplateCause(const std::wstring& template_path,
                          const std::string& what);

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

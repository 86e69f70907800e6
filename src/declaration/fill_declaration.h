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
// a failure of its own. Errors of the JSON library for a member of the
// wrong type, and AmountError, propagate (declaration/converters.h).
// REQUIRES: document, source and failure are not null.
bool ZZS_FillDeclaration(tinyxml2::XMLDocument* document,
                         const std::wstring& template_path,
                         CTableSource* source, Failure* failure);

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

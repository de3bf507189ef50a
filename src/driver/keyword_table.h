// The parameter file <job>.fix, described once: a title record, then one
// record per keyword -- the keyword in columns 1 to 6, then its fields,
// each behind a label in the columns before it -- and an END record.
// The reader (readParameters) skips the labels and reads each field into
// its parameter; the writer (writeParameters, used by dravtool prep)
// writes the labels and the values. Both take their layouts from this
// table, so a written file reads back field by field:
//   RUNPR1    STEPW=  0.010000   IBROAD= 1  HWBST=  5.0   SKEW=  6.4
// One record is optional and written only where the file had it: DECOMP,
// which chooses the analysis mode,
//   DECOMP     MODE= 2 SIGNIF=  4.0 PASSES= 3
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "pattern/params.h"
#include "records/layout.h"

namespace draveko {

// One of the five unit numbers IOPAR(1) to IOPAR(5) (the IOPAR record).
struct IoUnitField {
  int32_t index;
};

struct KeywordField {
  std::string_view label;  // the columns before the field as written ("    STEPW=")
  std::string_view edit;   // the field ("F10.6")
  std::variant<float Params::*, int32_t Params::*, IoUnitField> value;
  // A value from `wideFrom` on does not fit `edit`; it is written with
  // `wideEdit` over the same columns, whose written point the reader takes
  // as it stands ("1500." for F5.1).
  std::string_view wideEdit = {};
  float wideFrom = 0.0f;
};

struct KeywordRecordFormat {
  std::string_view keyword;  // columns 1 to 6
  std::vector<KeywordField> fields;
  std::string_view note = {};  // written behind the last field
  // An optional record: the reader sets this parameter to 1 when it reads
  // the record, and the writer writes the record only when it is not 0
  // (a file without the record is written as before).
  int32_t Params::*present = nullptr;
};

// Every keyword record, in the order the writer writes them.
const std::vector<KeywordRecordFormat>& keywordTable();

// The layouts of the parameter file. The keyword records' layouts are
// built from the table: the reader's skips the labels, the writer's writes
// them; a record with a wide field has a second writer's layout.
struct ParameterFileLayouts {
  struct Keyword {
    const KeywordRecordFormat& format;
    Layout read;
    Layout write;
    std::optional<Layout> writeWide;
  };
  Layout title{"(A80)"};
  Layout keyword{"(A6)"};  // the keyword alone
  Layout end{"('END')"};
  std::vector<Keyword> records;
};
const ParameterFileLayouts& parameterFileLayouts();

}  // namespace draveko

#include "services/client/decode_stream.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format/number.h"
#include "base/json/writer.h"
#include "platform/os/memory.h"
#include "services/client/decode.h"
#include "services/client/decode_fields.h"
#include "services/client/decode_scan.h"
#include "services/client/kept_answer.h"

// The PowerQuery answer, whose rows are checked once and kept for printing.

namespace sedgeway {
namespace {

namespace ond = simdjson::ondemand;
using decode_internal::AnswerMember;
using decode_internal::AnyReader;
using decode_internal::ColumnMembers;
using decode_internal::IsNull;
using decode_internal::KeptList;
using decode_internal::kNone;
using decode_internal::List;
using decode_internal::NextQuoteOrBackslash;
using decode_internal::Number;
using decode_internal::NumberText;
using decode_internal::PowerQueryMembers;
using decode_internal::Record;
using decode_internal::Text;
using decode_internal::TextView;
using decode_internal::Type;

// The rows of a checked PowerQuery answer, kept so that printing them needs
// neither the parser nor a second walk: one 4-byte slot per cell, its text
// most often where it stands in the answer.
class KeptRows {
 public:
  enum Kind : uint32_t {
    kNull,
    kFalse,
    kTrue,
    kNumberText,   // at a: printed as written (IsShortestPlainNumber)
    kIntegerText,  // at a: plain form from the digits (IsPlainExponentInteger)
    kDouble,       // any other number: doubles_[a]
    kBodyText,     // at a: a string without escapes, up to its closing quote
    kArenaText,    // a string with escapes, resolved into arena_ at a (length first)
    kComposite,    // composites_[a]
  };

  // The answers whose places (and resolved strings) fit in a slot.
  static constexpr size_t kMaxAnswer = size_t{1} << 27;

  // Empties the rows and sets room aside for those of an answer of `size`
  // bytes: at most one cell per two bytes ("1,"), one row per three
  // ("[],"), one number to convert per four ("1e5,"), and the answer's size
  // for resolved strings. The room is address
  // space until used, and filled a huge page at a time: growing instead
  // would copy the slots again and again and fault in each copy page by page.
  void Reset(size_t size) {
    slots_ = {};
    row_ends_ = {};
    doubles_ = {};
    arena_.clear();
    composites_.clear();
    slots_.reserve(size / 2 + 1);
    row_ends_.reserve(size / 3 + 1);
    doubles_.reserve(size / 4 + 1);
    ReadyForFill(slots_.data(), slots_.capacity() * sizeof(uint32_t));
    ReadyForFill(row_ends_.data(), row_ends_.capacity() * sizeof(uint32_t));
    ReadyForFill(doubles_.data(), doubles_.capacity() * sizeof(double));
    // Strings with escapes, resolved: seldom many, so only advised, not
    // mapped ahead. Rarely a resolved string and its length outgrow its text.
    arena_.reserve(size);
    AdviseHugePages(arena_.data(), arena_.capacity());
  }

  // A cell whose text starts at `at` in the answer, or one without text.
  void Add(Kind kind, size_t at = 0) {
    slots_.push_back(static_cast<uint32_t>(at) << kKindBits | kind);
  }
  void AddText(std::string_view text, const std::string& body, const std::string& scratch) {
    if (text.data() != scratch.data()) {
      Add(kBodyText, static_cast<size_t>(text.data() - body.data()));
      return;
    }
    Add(kArenaText, arena_.size());
    const auto len = static_cast<uint32_t>(text.size());
    arena_.append(reinterpret_cast<const char*>(&len), sizeof len);
    arena_.append(text);
  }
  void AddDouble(double d) {
    Add(kDouble, doubles_.size());
    doubles_.push_back(d);
  }
  void AddComposite(JSONValue v) {
    Add(kComposite, composites_.size());
    composites_.push_back(std::move(v));
  }
  void EndRow(bool null = false) {
    row_ends_.push_back(static_cast<uint32_t>(slots_.size()) | (null ? kNullRow : 0));
  }

  // Calls fn with each row in order, as PowerQueryAnswer::ForEachRow. The
  // answer keeps the parser's padding after it.
  void ForEach(const std::string& body,
               const std::function<void(const std::vector<Cell>*)>& fn) const {
    std::vector<Cell> cells;
    uint32_t begin = 0;
    for (const uint32_t end_and_null : row_ends_) {
      const uint32_t end = end_and_null & ~kNullRow;
      if ((end_and_null & kNullRow) != 0) {
        fn(nullptr);
        begin = end;
        continue;
      }
      cells.resize(end - begin);
      // Resized before any view into them is taken.
      if (plain_.size() < cells.size()) plain_.resize(cells.size());
      for (uint32_t i = begin; i < end; ++i)
        Fill(body, slots_[i], &plain_[i - begin], &cells[i - begin]);
      fn(&cells);
      begin = end;
    }
  }

 private:
  static constexpr uint32_t kKindBits = 4;
  static constexpr uint32_t kNullRow = uint32_t{1} << 31;

  // The number whose text starts at p (checked when kept).
  static std::string_view NumberAt(const char* p) {
    const char* end = p;
    while ((*end >= '0' && *end <= '9') || *end == '-' || *end == '+' || *end == '.' ||
           *end == 'e' || *end == 'E') {
      ++end;
    }
    return std::string_view(p, static_cast<size_t>(end - p));
  }

  // Sets the cell's kind and the fields of that kind, and empties the number
  // texts, which printing looks at first (a cell is reused from row to row).
  void Fill(const std::string& body, uint32_t slot, std::string* plain, Cell* cell) const {
    const size_t a = slot >> kKindBits;
    cell->number_text = {};
    cell->plain_text = {};
    switch (static_cast<Kind>(slot & ((1u << kKindBits) - 1))) {
      case kNull:
        cell->kind = Cell::Kind::kNull;
        return;
      case kFalse:
      case kTrue:
        cell->kind = Cell::Kind::kBool;
        cell->boolean = (slot & ((1u << kKindBits) - 1)) == kTrue;
        return;
      case kNumberText:
        cell->kind = Cell::Kind::kNumber;
        cell->number_text = NumberAt(body.data() + a);
        return;
      case kIntegerText: {
        cell->kind = Cell::Kind::kNumber;
        const std::string_view digits = NumberAt(body.data() + a);
        plain->clear();
        AppendPlainInteger(plain, digits);
        cell->plain_text = *plain;
        int64_t n = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), n);
        cell->number = static_cast<double>(n);
        return;
      }
      case kDouble:
        cell->kind = Cell::Kind::kNumber;
        cell->number = doubles_[a];
        return;
      case kBodyText: {
        cell->kind = Cell::Kind::kString;
        // Without escapes, the first quote or backslash is the closing quote.
        const char* p = body.data() + a;
        cell->text = std::string_view(p, static_cast<size_t>(NextQuoteOrBackslash(p) - p));
        return;
      }
      case kArenaText: {
        cell->kind = Cell::Kind::kString;
        uint32_t len = 0;
        std::memcpy(&len, arena_.data() + a, sizeof len);
        cell->text = std::string_view(arena_).substr(a + sizeof len, len);
        return;
      }
      case kComposite:
        cell->kind = Cell::Kind::kComposite;
        cell->composite = &composites_[a];
        return;
    }
  }

  std::vector<uint32_t> slots_;     // one per cell: place or index << kKindBits | kind
  std::vector<uint32_t> row_ends_;  // each row's end in slots_; kNullRow marks a null row
  std::string arena_;
  std::vector<double> doubles_;
  std::vector<JSONValue> composites_;
  mutable std::vector<std::string> plain_;  // the plain forms of one row's integers
};

// Checks one row and keeps its cells in *rows.
class RowKeeper {
 public:
  bool Keep(ond::value& v, const std::string& body, KeptRows* rows) {
    ond::array a;
    if (v.get_array().get(a)) return false;
    for (auto item : a) {
      ond::value x;
      if (item.get(x) || !KeepCell(x, body, rows)) return false;
    }
    rows->EndRow();
    return true;
  }

 private:
  bool KeepCell(ond::value& x, const std::string& body, KeptRows* rows) {
    ond::json_type t;
    if (!Type(x, &t)) return false;
    switch (t) {
      case ond::json_type::string: {
        std::string_view text;
        if (!TextView(x, &scratch_, &text)) return false;
        rows->AddText(text, body, scratch_);
        return true;
      }
      case ond::json_type::number: {
        const std::string_view token = NumberText(x);
        const size_t at = static_cast<size_t>(token.data() - body.data());
        if (IsShortestPlainNumber(token)) {
          rows->Add(KeptRows::kNumberText, at);
          return true;
        }
        if (IsPlainExponentInteger(token)) {
          rows->Add(KeptRows::kIntegerText, at);
          return true;
        }
        double d = 0;
        if (!Number(x, &d)) return false;
        rows->AddDouble(d);
        return true;
      }
      case ond::json_type::boolean: {
        bool b = false;
        if (x.get_bool().get(b)) return false;
        rows->Add(b ? KeptRows::kTrue : KeptRows::kFalse);
        return true;
      }
      case ond::json_type::null: {
        bool null = false;
        if (!IsNull(x, &null) || !null) return false;
        rows->Add(KeptRows::kNull);
        return true;
      }
      default: {
        JSONValue value;
        if (!any_.Read(x, &value, 1)) return false;
        rows->AddComposite(std::move(value));
        return true;
      }
    }
  }

  AnyReader any_;
  std::string scratch_;
};

// Cells of a row decoded whole.
void CellsOf(const JSONArray& row, std::vector<Cell>* cells) {
  cells->clear();
  for (const JSONValue& value : row) {
    Cell& c = cells->emplace_back();
    switch (value.kind()) {
      case JSONValue::Kind::kNull:
        break;
      case JSONValue::Kind::kBool:
        c.kind = Cell::Kind::kBool;
        c.boolean = value.as_bool();
        break;
      case JSONValue::Kind::kNumber:
        c.kind = Cell::Kind::kNumber;
        c.number = value.as_number();
        break;
      case JSONValue::Kind::kString:
        c.kind = Cell::Kind::kString;
        c.text = value.as_string();
        break;
      default:
        c.kind = Cell::Kind::kComposite;
        c.composite = &value;
        break;
    }
  }
}

}  // namespace

// The rows are kept whole once checked (KeptRows), so the parser's index is
// let go after Decode.
struct PowerQueryAnswer::Stream : KeptList<RowKeeper> {
  KeptRows rows;
};

PowerQueryAnswer::PowerQueryAnswer() = default;
PowerQueryAnswer::~PowerQueryAnswer() = default;
PowerQueryAnswer::PowerQueryAnswer(PowerQueryAnswer&&) noexcept = default;
PowerQueryAnswer& PowerQueryAnswer::operator=(PowerQueryAnswer&&) noexcept = default;

PowerQueryAnswer PowerQueryAnswer::FromRecord(PowerQueryResponse record) {
  PowerQueryAnswer a;
  a.HasValues = record.Values.has_value();
  a.Header = record;
  a.Header.Values.reset();
  a.record_ = std::move(record);
  return a;
}

Error PowerQueryAnswer::Decode(std::string* body, std::shared_ptr<AnswerBuffers> buffers) {
  auto s = std::make_unique<Stream>();
  s->parsed.BorrowFrom(std::move(buffers));
  PowerQueryResponse header;
  std::string scratch;
  std::string key_scratch;
  AnyReader any;
  auto read_member = [&](size_t index, std::string_view key, ond::value& v) {
    return AnswerMember(key, v, PowerQueryMembers::kNames, any, &scratch, &header, [&](int idx) {
      switch (idx) {
        case PowerQueryMembers::kMatchingEvents:
          return Number(v, &header.MatchingEvents);
        case PowerQueryMembers::kOmittedEvents:
          return Number(v, &header.OmittedEvents);
        case PowerQueryMembers::kColumns: {
          std::vector<PowerQueryColumn> columns;
          const bool ok = List(v, [&](ond::value& x, bool is_null) {
            PowerQueryColumn& c = columns.emplace_back();
            return is_null || Record(x, ColumnMembers::kNames, any, &key_scratch,
                                     [&](int, ond::value& name) {  // ColumnMembers::kName
                                       return Text(name, &scratch, &c.Name);
                                     });
          });
          header.Columns = std::move(columns);
          return ok;
        }
        case PowerQueryMembers::kValues:
          s->list_member = index;
          s->rows.Reset(s->parsed.body.size());
          return List(v, [&](ond::value& x, bool is_null) {
            if (is_null) {
              s->rows.EndRow(/*null=*/true);
              return true;
            }
            return s->reader.Keep(x, s->parsed.body, &s->rows);
          });
        case PowerQueryMembers::kWarnings: {
          std::vector<std::string> warnings;
          const bool ok = List(v, [&](ond::value& x, bool is_null) {
            std::string& w = warnings.emplace_back();
            return is_null || Text(x, &scratch, &w);
          });
          header.Warnings = std::move(warnings);
          return ok;
        }
        default: {  // PowerQueryMembers::kResults
          std::vector<std::optional<JSONObject>> results;
          const bool ok = List(v, [&](ond::value& x, bool is_null) {
            std::optional<JSONObject>& r = results.emplace_back();
            if (is_null) return true;
            ond::object o;
            if (x.get_object().get(o) || !any.Members(o, &r.emplace(), 1)) return false;
            r->Finish();
            return true;
          });
          header.Results = std::move(results);
          return ok;
        }
      }
    });
  };
  // Beyond what the rows' slots can place, the whole-record decoder takes it.
  if (body->size() >= KeptRows::kMaxAnswer) {
    s->parsed.body.swap(*body);
  } else if (s->parsed.Open(body) && s->parsed.Members(&s->key_scratch, read_member)) {
    Header = std::move(header);
    HasValues = s->list_member != kNone;
    s->parsed.ReleaseIndex();
    stream_ = std::move(s);
    return Error();
  }
  PowerQueryResponse record;
  if (Error err = DecodePowerQueryResponse(&s->parsed.body, &record)) return err;
  *this = FromRecord(std::move(record));
  return Error();
}

void PowerQueryAnswer::ForEachRow(const std::function<void(const std::vector<Cell>*)>& fn) const {
  std::vector<Cell> cells;
  if (record_) {
    if (!record_->Values) return;
    for (const std::optional<JSONArray>& row : *record_->Values) {
      if (!row) {
        fn(nullptr);
        continue;
      }
      CellsOf(*row, &cells);
      fn(&cells);
    }
    return;
  }
  if (!stream_ || stream_->list_member == kNone) return;
  stream_->rows.ForEach(stream_->parsed.body, fn);
}

void PowerQueryAnswer::WriteJSON(JSONWriter& w, const std::function<void()>& drain) const {
  const std::function<void()> write = [&] {
    ForEachRow([&](const std::vector<Cell>* cells) {
      if (cells == nullptr) {
        w.Null();
      } else {
        w.BeginArray();
        for (const Cell& c : *cells) WriteCellJSON(w, c);
        w.EndArray();
      }
      drain();
    });
  };
  WritePowerQueryResponseJSON(w, Header, HasValues ? &write : nullptr);
}

void WriteCellJSON(JSONWriter& w, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kNull:
      w.Null();
      return;
    case Cell::Kind::kBool:
      w.Bool(cell.boolean);
      return;
    case Cell::Kind::kNumber:
      if (cell.number_text.empty()) {
        w.Double(cell.number);
      } else {
        w.RawNumber(cell.number_text);
      }
      return;
    case Cell::Kind::kString:
      w.String(cell.text);
      return;
    case Cell::Kind::kComposite:
      w.Value(*cell.composite);
      return;
  }
}

}  // namespace sedgeway
#include "services/client/decode_stream.h"

#include <simdjson.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "base/format/number.h"
#include "base/format/text.h"
#include "base/json/writer.h"
#include "platform/os/memory.h"
#include "services/client/decode.h"
#include "services/client/decode_fields.h"
#include "services/client/decode_number.h"

namespace sedgeway {
namespace {

namespace ond = simdjson::ondemand;
using decode_internal::MatchField;

// Deeper answers are left to the whole-record decoder, which has the final
// word on its depth limit; this also bounds the recursion here.
constexpr int kMaxDepth = 1000;
constexpr size_t kPadding = simdjson::SIMDJSON_PADDING;

// The text of a JSON string body with its escapes resolved. False for an
// escape this reader leaves to the whole-record decoder (a malformed one, or
// an unpaired surrogate, which reads as U+FFFD there).
bool Unescape(std::string_view s, std::string* out) {
  out->clear();
  size_t i = 0;
  while (i < s.size()) {
    const size_t j = s.find('\\', i);
    if (j == std::string_view::npos) {
      out->append(s.substr(i));
      break;
    }
    out->append(s.substr(i, j - i));
    if (j + 1 >= s.size()) return false;
    i = j + 2;
    switch (s[j + 1]) {
      case '"':
      case '\\':
      case '/':
        out->push_back(s[j + 1]);
        break;
      case 'b':
        out->push_back('\b');
        break;
      case 'f':
        out->push_back('\f');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'u': {
        const int unit = HexValue(s, j + 2, 4);
        i = j + 6;
        if (unit < 0 || (unit >= 0xDC00 && unit < 0xE000)) return false;
        if (unit >= 0xD800 && unit < 0xDC00) {
          const int low =
              i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' ? HexValue(s, i + 2, 4) : -1;
          if (low < 0xDC00 || low >= 0xE000) return false;
          AppendRune(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 6;
        } else {
          AppendRune(out, static_cast<char32_t>(unit));
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// The first '"' or '\\' at or after p; there is one, as the string is
// closed. Looks at eight bytes at a time, which reads up to seven bytes past
// the one found: the parser's padding after the answer makes that safe.
const char* NextQuoteOrBackslash(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    for (;; p += 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const uint64_t quote = word ^ (kOnes * '"');
      const uint64_t backslash = word ^ (kOnes * '\\');
      // The lowest byte flagged is exact (flags above it may be spurious).
      const uint64_t hit =
          (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
      if (hit != 0) return p + (std::countr_zero(hit) >> 3);
    }
  }
  while (*p != '"' && *p != '\\') ++p;
  return p;
}

// The text of the string whose opening quote precedes raw: a view into the
// answer when it has no escapes, else resolved into *scratch. The parser has
// checked that every string in the answer is closed.
bool StringAt(const char* raw, std::string* scratch, std::string_view* out) {
  const char* p = NextQuoteOrBackslash(raw);
  bool escaped = false;
  while (*p != '"') {
    escaped = true;
    p = NextQuoteOrBackslash(p + 2);  // past the backslash and the byte it escapes
  }
  const std::string_view body(raw, static_cast<size_t>(p - raw));
  if (!escaped) {
    *out = body;
    return true;
  }
  if (!Unescape(body, scratch)) return false;
  *out = *scratch;
  return true;
}

// The readers below return false on anything unusual, malformed or of the
// wrong kind: the caller then leaves the answer to the whole-record decoder.

bool Type(ond::value& v, ond::json_type* t) { return v.type().get(*t) == simdjson::SUCCESS; }

bool TextView(ond::value& v, std::string* scratch, std::string_view* out) {
  ond::raw_json_string raw;
  if (v.get_raw_json_string().get(raw)) return false;
  return StringAt(raw.raw(), scratch, out);
}

// With a null out, only checks.
bool Text(ond::value& v, std::string* scratch, std::string* out) {
  std::string_view text;
  if (!TextView(v, scratch, &text)) return false;
  if (out) out->assign(text);
  return true;
}

bool Key(ond::field& f, std::string* scratch, std::string_view* out) {
  return StringAt(f.key().raw(), scratch, out);
}

// A number's text in the answer, without the blanks that follow it.
std::string_view NumberText(ond::value& v) {
  const std::string_view token = v.raw_json_token();
  return token.substr(0, token.find_last_not_of(" \t\n\r") + 1);
}

// A number wherever any number may stand, as its nearest double. The parser
// checks it; its value is taken from the text where the parser's falls short:
// the integer "-0" (read as 0, where the double keeps the sign) and a mantissa
// long enough for the parser's slow path, whose result this reader loses.
bool Number(ond::value& v, double* out) {
  ond::number n;
  if (v.get_number().get(n)) return false;
  switch (n.get_number_type()) {
    case ond::number_type::signed_integer:
      *out = static_cast<double>(n.get_int64());
      if (*out == 0 && NumberText(v).starts_with('-')) *out = -0.0;
      return true;
    case ond::number_type::unsigned_integer:
      *out = static_cast<double>(n.get_uint64());
      return true;
    case ond::number_type::floating_point_number: {
      const std::string_view text = NumberText(v);
      if (decode_internal::HasLongMantissa(text)) return decode_internal::NearestDouble(text, out);
      *out = n.get_double();
      return true;
    }
    default:
      return false;
  }
}

bool Int(ond::value& v, int64_t* out) {
  ond::json_type jt;
  if (!Type(v, &jt) || jt != ond::json_type::number) return false;
  ond::number_type t;
  if (v.get_number_type().get(t) || t != ond::number_type::signed_integer) return false;
  return v.get_int64().get(*out) == simdjson::SUCCESS;
}

bool IsNull(ond::value& v, bool* null) { return v.is_null().get(*null) == simdjson::SUCCESS; }

// Reads a whole value of any kind; with out, also builds it.
class AnyReader {
 public:
  bool Read(ond::value& v, JSONValue* out, int depth = 0) {
    if (depth > kMaxDepth) return false;
    ond::json_type t;
    if (!Type(v, &t)) return false;
    switch (t) {
      case ond::json_type::array: {
        ond::array a;
        if (v.get_array().get(a)) return false;
        JSONArray items;
        for (auto item : a) {
          ond::value x;
          if (item.get(x)) return false;
          if (!Read(x, out ? &items.emplace_back() : nullptr, depth + 1)) return false;
        }
        if (out) *out = JSONValue::Array(std::move(items));
        return true;
      }
      case ond::json_type::object: {
        ond::object o;
        if (v.get_object().get(o)) return false;
        JSONObject members;
        if (!Members(o, out ? &members : nullptr, depth + 1)) return false;
        if (out) {
          members.Finish();
          *out = JSONValue::Object(std::move(members));
        }
        return true;
      }
      case ond::json_type::number: {
        double d = 0;
        if (!Number(v, &d)) return false;
        if (out) *out = JSONValue::Number(d);
        return true;
      }
      case ond::json_type::string: {
        std::string_view text;
        if (!TextView(v, &scratch_, &text)) return false;
        if (out) *out = JSONValue::String(std::string(text));
        return true;
      }
      case ond::json_type::boolean: {
        bool b = false;
        if (v.get_bool().get(b)) return false;
        if (out) *out = JSONValue::Bool(b);
        return true;
      }
      case ond::json_type::null: {
        bool null = false;
        if (!IsNull(v, &null) || !null) return false;
        if (out) *out = JSONValue();
        return true;
      }
    }
    return false;
  }

  // Appends the members to *out (unsorted; the caller finishes the object).
  bool Members(ond::object& o, JSONObject* out, int depth) {
    for (auto member : o) {
      ond::field f;
      if (std::move(member).get(f)) return false;
      std::string_view key;
      if (!Key(f, &key_scratch_, &key)) return false;
      if (out == nullptr) {
        if (!Read(f.value(), nullptr, depth)) return false;
        continue;
      }
      std::string name(key);
      JSONValue value;
      if (!Read(f.value(), &value, depth)) return false;
      out->Append(std::move(name), std::move(value));
    }
    return true;
  }

  // Checks a value that is not kept.
  bool Skip(ond::value& v) { return Read(v, nullptr); }

 private:
  std::string scratch_;
  std::string key_scratch_;
};

// Reads one member of an answer object named `key`: a member not in `names`
// is skipped, a null one left unset, "status" and "message" (names 0 and 1)
// go to the header, and the answer's own members to `rest(index)`.
template <size_t N, typename Header, typename Rest>
bool AnswerMember(std::string_view key, ond::value& v, const std::array<std::string_view, N>& names,
                  AnyReader& any, std::string* scratch, Header* header, Rest rest) {
  const int idx = MatchField(key, names);
  if (idx < 0) return any.Skip(v);
  bool null = false;
  if (!IsNull(v, &null)) return false;
  if (null) return true;
  if (idx == 0) return Text(v, scratch, &header->Status);
  if (idx == 1) return Text(v, scratch, &header->Message);
  return rest(idx);
}

// The members of a record: each member whose name matches a field and which is
// not null goes to set_field(index, value); the others are read and dropped.
template <size_t N, typename F>
bool Record(ond::value& v, const std::array<std::string_view, N>& names, AnyReader& any,
            std::string* key_scratch, F set_field) {
  ond::object o;
  if (v.get_object().get(o)) return false;
  for (auto member : o) {
    ond::field f;
    if (std::move(member).get(f)) return false;
    std::string_view key;
    if (!Key(f, key_scratch, &key)) return false;
    const int idx = MatchField(key, names);
    ond::value& value = f.value();
    bool null = false;
    if (idx < 0) {
      if (!any.Skip(value)) return false;
      continue;
    }
    if (!IsNull(value, &null)) return false;
    if (null) continue;
    if (!set_field(idx, value)) return false;
  }
  return true;
}

// Calls each(element, is_null) for every element of a list.
template <typename F>
bool List(ond::value& v, F each) {
  ond::array a;
  if (v.get_array().get(a)) return false;
  for (auto item : a) {
    ond::value x;
    if (item.get(x)) return false;
    bool null = false;
    if (!IsNull(x, &null)) return false;
    if (!each(x, null)) return false;
  }
  return true;
}

// The size of answer from which the parser's index is allocated under huge
// pages.
constexpr size_t kIndexUnderHugePages = 4 << 20;

// How many texts and parsers AnswerBuffers keeps.
constexpr size_t kKeptBuffers = 1;

}  // namespace

struct AnswerBuffers::Impl {
  std::mutex mu;
  std::vector<std::string> texts;
  std::vector<ond::parser> parsers;
};

// The readers' side of AnswerBuffers.
struct AnswerBuffersAccess {
  static void GiveText(AnswerBuffers& b, std::string text) {
    text.clear();
    std::lock_guard<std::mutex> lock(b.impl_->mu);
    if (b.impl_->texts.size() < kKeptBuffers) b.impl_->texts.push_back(std::move(text));
  }
  static void TakeParser(AnswerBuffers& b, ond::parser* out) {
    std::lock_guard<std::mutex> lock(b.impl_->mu);
    if (b.impl_->parsers.empty()) return;
    *out = std::move(b.impl_->parsers.back());
    b.impl_->parsers.pop_back();
  }
  static void GiveParser(AnswerBuffers& b, ond::parser* parser) {
    std::lock_guard<std::mutex> lock(b.impl_->mu);
    if (b.impl_->parsers.size() < kKeptBuffers) b.impl_->parsers.push_back(std::move(*parser));
  }
};

AnswerBuffers::AnswerBuffers() : impl_(std::make_unique<Impl>()) {}
AnswerBuffers::~AnswerBuffers() = default;

std::string AnswerBuffers::TakeText() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->texts.empty()) return std::string();
  std::string text = std::move(impl_->texts.back());
  impl_->texts.pop_back();
  return text;
}

namespace {

// The parsed answer: its text and the parser's index of it. With `home`,
// the parser comes from there and both go back there.
struct Parsed {
  std::string body;
  ond::parser parser;
  ond::document doc;
  std::shared_ptr<AnswerBuffers> home;

  Parsed() = default;
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  ~Parsed() {
    if (!home) return;
    ReleaseIndex();
    AnswerBuffersAccess::GiveText(*home, std::move(body));
  }

  // Takes a parser kept by `buffers`, if any; it goes back there later.
  void BorrowFrom(std::shared_ptr<AnswerBuffers> buffers) {
    home = std::move(buffers);
    if (home) AnswerBuffersAccess::TakeParser(*home, &parser);
  }

  // Parses *text (taken over). False when the parser refuses it or the top
  // level is not an object.
  bool Open(std::string* text) {
    body.swap(*text);
    if (body.capacity() < body.size() + kPadding) body.reserve(body.size() + kPadding);
    // The index takes four bytes a byte of text, of which a large answer
    // touches megabytes: under huge pages that is a few faults, not thousands.
    // Pages of a paged query stay below the bound, so that workers fetching
    // them side by side do not each hold huge pages mostly unused.
    if (parser.capacity() < body.size() && body.size() >= kIndexUnderHugePages) {
      simdjson::error_code allocated = simdjson::SUCCESS;
      AllocateUnderHugePages([&] { allocated = parser.allocate(body.size()); });
      if (allocated) return false;
    }
    if (parser.iterate(body.data(), body.size(), body.capacity()).get(doc)) return false;
    ond::json_type t;
    return doc.type().get(t) == simdjson::SUCCESS && t == ond::json_type::object;
  }

  // Indexes the kept text again after ReleaseIndex, with a parser from
  // `home` if it keeps one. The text was checked whole before: this does not
  // fail but for want of memory.
  bool Reopen() {
    if (home) AnswerBuffersAccess::TakeParser(*home, &parser);
    return !parser.iterate(body.data(), body.size(), body.capacity()).get(doc);
  }

  // Lets go of the parser's index (the text stays), back to `home` if any;
  // Members may not be called afterwards, until Reopen.
  void ReleaseIndex() {
    doc = ond::document();
    if (home) AnswerBuffersAccess::GiveParser(*home, &parser);
    parser = ond::parser();
  }

  // Calls member(index, name, value) for each member of the top-level object
  // after rewinding to the start.
  template <typename F>
  bool Members(std::string* key_scratch, F member) {
    doc.rewind();
    ond::object root;
    if (doc.get_object().get(root)) return false;
    size_t index = 0;
    for (auto m : root) {
      ond::field f;
      if (std::move(m).get(f)) return false;
      std::string_view key;
      if (!Key(f, key_scratch, &key)) return false;
      if (!member(index++, key, f.value())) return false;
    }
    // Nothing may follow the top-level object.
    const char* rest = nullptr;
    return doc.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
  }
};

constexpr size_t kNone = static_cast<size_t>(-1);

class EventReader {
 public:
  // With a null ev, only checks the event. Without `attributes`, leaves them
  // out (the answer has been checked).
  bool Read(ond::value& v, LogEvent* ev, bool attributes = true) {
    int64_t severity = 0;
    static constexpr std::array<std::string_view, 5> kNames = {"timestamp", "severity", "message",
                                                               "thread", "attributes"};
    return Record(v, kNames, any_, &key_scratch_, [&](int idx, ond::value& m) {
      switch (idx) {
        case 0:
          return Text(m, &scratch_, ev ? &ev->Timestamp : nullptr);
        case 1:
          return Int(m, ev ? &ev->Severity : &severity);
        case 2:
          return Text(m, &scratch_, ev ? &ev->Message : nullptr);
        case 3:
          return Text(m, &scratch_, ev ? &ev->Thread : nullptr);
        default: {
          if (!attributes) return true;
          ond::object o;
          if (m.get_object().get(o)) return false;
          if (!any_.Members(o, ev ? &ev->Attributes : nullptr, 1)) return false;
          if (ev) ev->Attributes.Finish();
          return true;
        }
      }
    });
  }

 private:
  AnyReader any_;
  std::string scratch_;
  std::string key_scratch_;
};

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

// What a kept answer holds besides its header: the parsed text, the member
// whose list is read on demand (the last one of its name, as it is the one
// that counts), and the reader of the list's elements.
template <typename Reader>
struct KeptList {
  Parsed parsed;
  size_t list_member = kNone;
  std::string key_scratch;
  Reader reader;
};

}  // namespace

// ---------------------------------------------------------------------------
// The log query answer.

struct QueryAnswer::Stream : KeptList<EventReader> {
  // The index was let go (ReleaseIndex): the next walk rebuilds it.
  bool released = false;
};

QueryAnswer::QueryAnswer() = default;
QueryAnswer::~QueryAnswer() = default;
QueryAnswer::QueryAnswer(QueryAnswer&&) noexcept = default;
QueryAnswer& QueryAnswer::operator=(QueryAnswer&&) noexcept = default;

QueryAnswer QueryAnswer::FromRecord(QueryResponse record) {
  QueryAnswer a;
  a.HasMatches = record.Matches.has_value();
  a.event_count_ = record.Matches ? record.Matches->size() : 0;
  a.Header.Status = record.Status;
  a.Header.Message = record.Message;
  a.Header.ContinuationToken = record.ContinuationToken;
  a.record_ = std::move(record);
  return a;
}

Error QueryAnswer::Decode(std::string* body, std::shared_ptr<AnswerBuffers> buffers) {
  auto s = std::make_unique<Stream>();
  s->parsed.BorrowFrom(std::move(buffers));
  QueryResponse header;
  size_t count = 0;
  std::string scratch;
  auto read_member = [&](size_t index, std::string_view key, ond::value& v) {
    static constexpr std::array<std::string_view, 4> kNames = {"status", "message", "matches",
                                                               "continuationToken"};
    AnyReader any;
    return AnswerMember(key, v, kNames, any, &scratch, &header, [&](int idx) {
      switch (idx) {
        case 2:
          s->list_member = index;
          count = 0;
          return List(v, [&](ond::value& x, bool is_null) {
            ++count;
            return is_null || s->reader.Read(x, nullptr);
          });
        default:
          return Text(v, &scratch, &header.ContinuationToken);
      }
    });
  };
  if (s->parsed.Open(body) && s->parsed.Members(&s->key_scratch, read_member)) {
    Header = std::move(header);
    HasMatches = s->list_member != kNone;
    event_count_ = count;
    stream_ = std::move(s);
    return Error();
  }
  // Not for this reader: the whole-record decoder gives the answer or the error.
  QueryResponse record;
  if (Error err = DecodeQueryResponse(&s->parsed.body, &record)) return err;
  *this = FromRecord(std::move(record));
  return Error();
}

void QueryAnswer::ForEachEvent(const std::function<void(const LogEvent&)>& fn,
                               bool attributes) const {
  if (record_) {
    if (record_->Matches) {
      for (const LogEvent& e : *record_->Matches) fn(e);
    }
    return;
  }
  if (!stream_ || stream_->list_member == kNone) return;
  Stream& s = *stream_;
  if (s.released) {
    // The text was indexed once already: only want of memory fails here,
    // which fails as any other allocation does.
    if (!s.parsed.Reopen()) throw std::bad_alloc();
    s.released = false;
  }
  LogEvent event;
  // The answer was checked whole by Decode, so this walk does not fail.
  s.parsed.Members(&s.key_scratch, [&](size_t index, std::string_view, ond::value& v) {
    if (index != s.list_member) return true;
    return List(v, [&](ond::value& x, bool is_null) {
      event = LogEvent();
      if (!is_null && !s.reader.Read(x, &event, attributes)) return false;
      fn(event);
      return true;
    });
  });
}

void QueryAnswer::ReleaseIndex() {
  if (!stream_ || stream_->released) return;
  stream_->parsed.ReleaseIndex();
  stream_->released = true;
}

void QueryAnswer::WriteJSON(JSONWriter& w, const std::function<void()>& drain) const {
  const std::function<void()> write = [&] {
    ForEachEvent([&](const LogEvent& e) {
      e.WriteJSON(w);
      drain();
    });
  };
  WriteQueryResponseJSON(w, Header, HasMatches ? &write : nullptr);
}

// ---------------------------------------------------------------------------
// The PowerQuery answer.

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
    static constexpr std::array<std::string_view, 8> kNames = {
        "status",  "message", "matchingEvents", "omittedEvents",
        "columns", "values",  "warnings",       "results"};
    return AnswerMember(key, v, kNames, any, &scratch, &header, [&](int idx) {
      switch (idx) {
        case 2:
          return Number(v, &header.MatchingEvents);
        case 3:
          return Number(v, &header.OmittedEvents);
        case 4: {
          std::vector<PowerQueryColumn> columns;
          static constexpr std::array<std::string_view, 1> kColumn = {"name"};
          const bool ok = List(v, [&](ond::value& x, bool is_null) {
            PowerQueryColumn& c = columns.emplace_back();
            return is_null || Record(x, kColumn, any, &key_scratch, [&](int, ond::value& name) {
                     return Text(name, &scratch, &c.Name);
                   });
          });
          header.Columns = std::move(columns);
          return ok;
        }
        case 5:
          s->list_member = index;
          s->rows.Reset(s->parsed.body.size());
          return List(v, [&](ond::value& x, bool is_null) {
            if (is_null) {
              s->rows.EndRow(/*null=*/true);
              return true;
            }
            return s->reader.Keep(x, s->parsed.body, &s->rows);
          });
        case 6: {
          std::vector<std::string> warnings;
          const bool ok = List(v, [&](ond::value& x, bool is_null) {
            std::string& w = warnings.emplace_back();
            return is_null || Text(x, &scratch, &w);
          });
          header.Warnings = std::move(warnings);
          return ok;
        }
        default: {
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

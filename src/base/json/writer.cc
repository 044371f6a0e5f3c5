/*
 * Streams JSON text into a string the caller owns. The methods that write a value or key first go
 * through BeforeValue, which adds the comma, line break and indent from the element count of the
 * innermost open container and the flag that Key leaves behind. Value walks a JSONValue tree
 * through those same methods. Escaping keeps no writer state, so AppendJSONString and the
 * piecewise WriteJSONString share one routine. Begin and End calls must pair up, and inside an
 * object a Key must precede each value.
 */
#include "base/json/writer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/format/number.h"
#include "base/format/text.h"

namespace sedgeway {
namespace {

// ASCII bytes that cannot be copied into a JSON string as they are.
constexpr std::array<bool, 128> MakeAsciiEscapes() {
  std::array<bool, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  // DEL (0x7f) stays false and is copied unchanged.
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}
constexpr std::array<bool, 128> kAsciiEscapes = MakeAsciiEscapes();

void AppendAsciiEscape(std::string* out, unsigned char c) {
  switch (c) {
    case '"':
      out->append("\\\"");
      break;
    case '\\':
      out->append("\\\\");
      break;
    case '\b':
      out->append("\\b");
      break;
    case '\f':
      out->append("\\f");
      break;
    case '\n':
      out->append("\\n");
      break;
    case '\r':
      out->append("\\r");
      break;
    case '\t':
      out->append("\\t");
      break;
    default: {
      out->append("\\u00");
      AppendHex(out, c, 2);
    }
  }
}

// The escaped characters of s, without the quotes.
void AppendJSONStringBody(std::string* out, std::string_view s) {
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (kAsciiEscapes[c]) {
        // Plain bytes are not copied one by one: the run since start goes out in one append, just
        // before the escape that ends it.
        out->append(s.data() + start, i - start);
        AppendAsciiEscape(out, c);
        start = ++i;
      } else {
        ++i;
      }
      continue;
    }
    int size = 0;
    const char32_t r = DecodeRune(s.substr(i), &size);
    // Size 1 marks a broken byte; a validly encoded kRuneError is longer and is copied as it
    // stands. Stepping a single byte gives the cut-off sequence E2 82 two replacements.
    if (r == kRuneError && size == 1) {
      out->append(s.data() + start, i - start);
      out->append("\\ufffd");
      start = ++i;
      continue;
    }
    // JavaScript treats these two as line ends inside string literals.
    if (r == 0x2028 || r == 0x2029) {
      out->append(s.data() + start, i - start);
      out->append(r == 0x2028 ? "\\u2028" : "\\u2029");
      i += size;
      start = i;
      continue;
    }
    i += size;
  }
  out->append(s.data() + start, s.size() - start);
}

}  // namespace

void AppendJSONString(std::string* out, std::string_view s) {
  out->push_back('"');
  AppendJSONStringBody(out, s);
  out->push_back('"');
}

void WriteJSONString(std::string_view s, const std::function<void(std::string_view)>& sink,
                     size_t piece) {
  // The opening quote travels with the first piece and the closing one in a last call of its own,
  // so an empty s makes a single call with both. The sink sees a view of this buffer, which is
  // reused, and must copy what it wants to keep.
  std::string text = "\"";
  size_t begin = 0;
  while (begin < s.size()) {
    // A piece ends before a lead byte, or after three continuation bytes in
    // a row, which no character before them reaches past: the bytes of one
    // character, valid or not, are escaped together, as in one whole call.
    size_t end = begin + std::min(std::max<size_t>(piece, 1), s.size() - begin);
    // With piece 1, the three bytes E2 82 AC start with end just after E2; two steps here take in
    // 82 and AC, so the character stays whole.
    for (int n = 0; n < 3 && end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80;
         ++n) {
      ++end;
    }
    AppendJSONStringBody(&text, s.substr(begin, end - begin));
    sink(text);
    text.clear();
    begin = end;
  }
  text.push_back('"');
  sink(text);
}

JSONWriter::JSONWriter(std::string* out, bool indent) : out_(out), indent_(indent) {}

void JSONWriter::BeforeValue() {
  // The value belongs on its key's line. Key has already written the comma and counted the member,
  // so counting here would count it twice.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_->push_back(',');
  if (indent_) Newline();
}

void JSONWriter::Newline() {
  out_->push_back('\n');
  // Closing calls pop their container before they come here, which puts the bracket one level
  // further out than the elements.
  out_->append(2 * counts_.size(), ' ');
}

void JSONWriter::BeginObject() {
  BeforeValue();
  out_->push_back('{');
  counts_.push_back(0);
}

void JSONWriter::EndObject() {
  // Needs an open container, since back() on an empty vector is undefined. The count is read
  // before the pop because it decides whether the bracket gets its own line; an empty object stays
  // {}.
  const int n = counts_.back();
  counts_.pop_back();
  if (indent_ && n > 0) Newline();
  out_->push_back('}');
}

void JSONWriter::BeginArray() {
  BeforeValue();
  out_->push_back('[');
  counts_.push_back(0);
}

void JSONWriter::EndArray() {
  const int n = counts_.back();
  counts_.pop_back();
  if (indent_ && n > 0) Newline();
  out_->push_back(']');
}

void JSONWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJSONString(out_, key);
  out_->push_back(':');
  if (indent_) out_->push_back(' ');
  after_key_ = true;
}

void JSONWriter::String(std::string_view s) {
  BeforeValue();
  AppendJSONString(out_, s);
}

void JSONWriter::Int(int64_t v) {
  BeforeValue();
  AppendInt(out_, v);
}

void JSONWriter::RawNumber(std::string_view text) {
  BeforeValue();
  // The text is not checked, and ok() does not notice if it is no number.
  out_->append(text);
}

void JSONWriter::Double(double v) {
  BeforeValue();
  if (!std::isfinite(v)) {
    // Only the first failure is recorded; later ones still write null but leave error_ alone.
    if (ok_) {
      ok_ = false;
      error_ = "json: unsupported value: " + FormatFloatPlain(v);
    }
    // Keeps the text well formed; callers discard it once ok() is false.
    out_->append("null");
    return;
  }
  AppendFloatJSON(out_, v);
}

void JSONWriter::Bool(bool b) {
  BeforeValue();
  out_->append(b ? "true" : "false");
}

void JSONWriter::Null() {
  BeforeValue();
  out_->append("null");
}

void JSONWriter::Value(const JSONValue& v) {
  switch (v.kind()) {
    case JSONValue::Kind::kNull:
      Null();
      break;
    case JSONValue::Kind::kBool:
      Bool(v.as_bool());
      break;
    case JSONValue::Kind::kNumber:
      Double(v.as_number());
      break;
    case JSONValue::Kind::kString:
      String(v.as_string());
      break;
    case JSONValue::Kind::kArray:
      BeginArray();
      for (const JSONValue& e : v.as_array()) Value(e);
      EndArray();
      break;
    case JSONValue::Kind::kObject:
      BeginObject();
      // Follows the stored order, so an object filled with Append needs its Finish before this.
      for (const auto& [key, value] : v.as_object()) {
        Key(key);
        Value(value);
      }
      EndObject();
      break;
  }
}

}  // namespace sedgeway

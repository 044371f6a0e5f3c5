#ifndef SEDGEWAY_BASE_JSON_WRITER_H_
#define SEDGEWAY_BASE_JSON_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"

namespace sedgeway {

// Streaming JSON encoder with the program's encoding rules:
//  - strings: standard escapes (\" \\ \b \f \n \r \t, other controls \u00xx),
//    "<" ">" "&" as \u003c \u003e \u0026, U+2028/U+2029 as \u2028/\u2029,
//    bytes that are not valid UTF-8 as \ufffd;
//  - doubles in the shortest form that reads back to the same value, plain
//    decimal for magnitudes in [1e-6, 1e21) (and 0), otherwise exponent form
//    with a lower-case e and no leading zero in the exponent (1e-7, 1e+21);
//  - compact form, or indented by two blanks per level with "key": value and
//    empty containers kept as {} and [].
// The caller writes members in the order it wants; the writer does not sort.
// Appends to *out, which the caller owns and must outlive the writer.
class JSONWriter {
 public:
  JSONWriter(std::string* out, bool indent);
  JSONWriter(const JSONWriter&) = delete;
  JSONWriter& operator=(const JSONWriter&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view s);
  void Int(int64_t v);
  void Double(double v);  // NaN or an infinity makes ok() false
  // A number whose text is already what Double would write for it.
  void RawNumber(std::string_view text);
  void Bool(bool b);
  void Null();
  void Value(const JSONValue& v);  // objects in key order (JSONObject keeps it sorted)

  // False once a value that JSON cannot hold was written.
  bool ok() const { return ok_; }
  // The reason for !ok(), in the form "json: unsupported value: NaN".
  const std::string& error() const { return error_; }

 private:
  void BeforeValue();
  void Newline();

  std::string* out_;
  bool indent_;
  bool ok_ = true;
  std::string error_;
  // One entry per open container: number of elements written so far.
  std::vector<int> counts_;
  bool after_key_ = false;
};

// Appends s as a quoted JSON string with the escapes above.
void AppendJSONString(std::string* out, std::string_view s);

// Gives `sink` the text AppendJSONString makes of s, in pieces escaped from
// about `piece` bytes of s each, never parting the bytes of one character: a
// text of any size is written out with no copy of it whole.
void WriteJSONString(std::string_view s, const std::function<void(std::string_view)>& sink,
                     size_t piece = 64 << 10);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_JSON_WRITER_H_

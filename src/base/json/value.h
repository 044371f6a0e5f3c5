#ifndef SEDGEWAY_BASE_JSON_VALUE_H_
#define SEDGEWAY_BASE_JSON_VALUE_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sedgeway {

class JSONValue;
class JSONObject;

using JSONArray = std::vector<JSONValue>;

// Any JSON value: null, boolean, number (a double), text, array or object.
class JSONValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  JSONValue() = default;  // null
  static JSONValue Bool(bool b) { return JSONValue(Rep(b)); }
  static JSONValue Number(double d) { return JSONValue(Rep(d)); }
  static JSONValue String(std::string s) { return JSONValue(Rep(std::move(s))); }
  static JSONValue Array(JSONArray a) {
    return JSONValue(Rep(std::make_unique<JSONArray>(std::move(a))));
  }
  static JSONValue Object(JSONObject o);

  JSONValue(const JSONValue& other);
  JSONValue& operator=(const JSONValue& other);
  JSONValue(JSONValue&&) noexcept = default;
  JSONValue& operator=(JSONValue&&) noexcept = default;

  Kind kind() const { return static_cast<Kind>(rep_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool as_bool() const { return std::get<bool>(rep_); }
  double as_number() const { return std::get<double>(rep_); }
  const std::string& as_string() const { return std::get<std::string>(rep_); }
  const JSONArray& as_array() const { return *std::get<std::unique_ptr<JSONArray>>(rep_); }
  const JSONObject& as_object() const { return *std::get<std::unique_ptr<JSONObject>>(rep_); }

 private:
  using Rep = std::variant<std::monostate, bool, double, std::string, std::unique_ptr<JSONArray>,
                           std::unique_ptr<JSONObject>>;
  explicit JSONValue(Rep rep) : rep_(std::move(rep)) {}
  Rep rep_;
};

// A JSON object as a list of members kept sorted by key in byte order, with
// unique keys (a later Set of the same key replaces the value). Defined after
// JSONValue: clang checks its member type's operations where they are used.
class JSONObject {
 public:
  using Member = std::pair<std::string, JSONValue>;

  JSONObject() = default;

  // Inserts or replaces. O(log n) to find, O(n) to insert in the middle.
  void Set(std::string key, JSONValue value);
  // Appends without keeping order; call Finish() once after a run of Append().
  void Append(std::string key, JSONValue value);
  // Sorts by key and keeps the last of equal keys (as a JSON decoder would).
  void Finish();
  // Makes room for n more members.
  void Reserve(size_t n) { members_.reserve(members_.size() + n); }

  const JSONValue* Find(std::string_view key) const;
  bool empty() const { return members_.empty(); }
  size_t size() const { return members_.size(); }
  std::vector<Member>::const_iterator begin() const { return members_.begin(); }
  std::vector<Member>::const_iterator end() const { return members_.end(); }

 private:
  std::vector<Member> members_;
};

inline JSONValue JSONValue::Object(JSONObject o) {
  return JSONValue(Rep(std::make_unique<JSONObject>(std::move(o))));
}

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_JSON_VALUE_H_

#ifndef SEDGEWAY_PLATFORM_JSON_VALUE_H_
#define SEDGEWAY_PLATFORM_JSON_VALUE_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sedgeway {

class JsonValue;
class JsonObject;

using JsonArray = std::vector<JsonValue>;

// Any JSON value: null, boolean, number (a double), text, array or object.
class JsonValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  JsonValue() = default;  // null
  static JsonValue Bool(bool b) { return JsonValue(Rep(b)); }
  static JsonValue Number(double d) { return JsonValue(Rep(d)); }
  static JsonValue String(std::string s) { return JsonValue(Rep(std::move(s))); }
  static JsonValue Array(JsonArray a) {
    return JsonValue(Rep(std::make_unique<JsonArray>(std::move(a))));
  }
  static JsonValue Object(JsonObject o);

  JsonValue(const JsonValue& other);
  JsonValue& operator=(const JsonValue& other);
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;

  Kind kind() const { return static_cast<Kind>(rep_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool as_bool() const { return std::get<bool>(rep_); }
  double as_number() const { return std::get<double>(rep_); }
  const std::string& as_string() const { return std::get<std::string>(rep_); }
  const JsonArray& as_array() const { return *std::get<std::unique_ptr<JsonArray>>(rep_); }
  const JsonObject& as_object() const { return *std::get<std::unique_ptr<JsonObject>>(rep_); }

 private:
  using Rep = std::variant<std::monostate, bool, double, std::string, std::unique_ptr<JsonArray>,
                           std::unique_ptr<JsonObject>>;
  explicit JsonValue(Rep rep) : rep_(std::move(rep)) {}
  Rep rep_;
};

// A JSON object as a list of members kept sorted by key in byte order, with
// unique keys (a later Set of the same key replaces the value). Defined after
// JsonValue: clang checks its member type's operations where they are used.
class JsonObject {
 public:
  using Member = std::pair<std::string, JsonValue>;

  JsonObject() = default;

  // Inserts or replaces. O(log n) to find, O(n) to insert in the middle.
  void Set(std::string key, JsonValue value);
  // Appends without keeping order; call Finish() once after a run of Append().
  void Append(std::string key, JsonValue value);
  // Sorts by key and keeps the last of equal keys (as a JSON decoder would).
  void Finish();
  // Makes room for n more members.
  void Reserve(size_t n) { members_.reserve(members_.size() + n); }

  const JsonValue* Find(std::string_view key) const;
  bool empty() const { return members_.empty(); }
  size_t size() const { return members_.size(); }
  std::vector<Member>::const_iterator begin() const { return members_.begin(); }
  std::vector<Member>::const_iterator end() const { return members_.end(); }

 private:
  std::vector<Member> members_;
};

inline JsonValue JsonValue::Object(JsonObject o) {
  return JsonValue(Rep(std::make_unique<JsonObject>(std::move(o))));
}

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_JSON_VALUE_H_

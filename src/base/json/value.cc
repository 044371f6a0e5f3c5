/*
 * Keeps a JSON object as a vector sorted by key, and copies JSON values deeply. Set and Find
 * search by halving, so they need sorted, unique keys; Append gives that up and Finish restores
 * it, so neither may be called between the two. Copying an array or object recurses through the
 * JSONValue copy constructor, down to the scalars.
 */
#include "base/json/value.h"

#include <algorithm>

namespace sedgeway {
namespace {

bool KeyLess(const JSONObject::Member& a, const JSONObject::Member& b) { return a.first < b.first; }

}  // namespace

void JSONObject::Set(std::string key, JSONValue value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, const std::string& k) { return m.first < k; });
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
    return;
  }
  members_.emplace(it, std::move(key), std::move(value));
}

void JSONObject::Append(std::string key, JSONValue value) {
  members_.emplace_back(std::move(key), std::move(value));
}

void JSONObject::Finish() {
  // Stable, so that among equal keys the last one appended stays last. Most
  // objects are small; insertion sort spares them the temporary buffer.
  if (members_.size() <= 16) {
    for (size_t i = 1; i < members_.size(); ++i) {
      // The strict comparison stops at an equal key, which is what keeps this sort stable.
      for (size_t j = i; j > 0 && KeyLess(members_[j], members_[j - 1]); --j) {
        std::swap(members_[j], members_[j - 1]);
      }
    }
  } else {
    std::stable_sort(members_.begin(), members_.end(), KeyLess);
  }
  size_t out = 0;
  for (size_t i = 0; i < members_.size(); ++i) {
    // Sorted members z=1, z=4, z=5 shrink to z=5: a duplicate overwrites the value in slot out -
    // 1, and out stays put.
    if (out > 0 && members_[out - 1].first == members_[i].first) {
      members_[out - 1].second = std::move(members_[i].second);
      continue;
    }
    // Skips a self-move, which could empty the member.
    if (out != i) members_[out] = std::move(members_[i]);
    ++out;
  }
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(out), members_.end());
}

const JSONValue* JSONObject::Find(std::string_view key) const {
  auto it = std::lower_bound(
      members_.begin(), members_.end(), key,
      [](const Member& m, std::string_view k) { return std::string_view(m.first) < k; });
  // Points into members_, so a later Set, Append or Finish can leave it dangling.
  if (it != members_.end() && it->first == key) return &it->second;
  return nullptr;
}

JSONValue::JSONValue(const JSONValue& other) {
  switch (other.kind()) {
    case Kind::kNull:
      break;
    case Kind::kBool:
      rep_ = other.as_bool();
      break;
    case Kind::kNumber:
      rep_ = other.as_number();
      break;
    case Kind::kString:
      rep_ = other.as_string();
      break;
    case Kind::kArray:
      rep_ = std::make_unique<JSONArray>(other.as_array());
      break;
    case Kind::kObject:
      rep_ = std::make_unique<JSONObject>(other.as_object());
      break;
  }
}

JSONValue& JSONValue::operator=(const JSONValue& other) {
  // The copy is complete before the old value is destroyed, so a value may be assigned from one of
  // its own elements.
  if (this != &other) *this = JSONValue(other);
  return *this;
}

}  // namespace sedgeway

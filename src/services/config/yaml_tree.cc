#include "services/config/yaml_tree.h"

#include <yaml.h>

#include <functional>
#include <unordered_map>

namespace sedgeway {

namespace {

constexpr char kStrTag[] = "tag:yaml.org,2002:str";

std::string_view Text(const yaml_char_t* s) {
  return s == nullptr ? std::string_view() : reinterpret_cast<const char*>(s);
}

bool IsNullWord(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// The texts of a mapping's scalar keys, in an open-addressing table: a
// repeated key is found in constant time whatever the size of the mapping,
// with one allocation per doubling rather than one per key.
class KeySet {
 public:
  // False when `key` is in the set already. The text must outlive the set.
  bool Insert(std::string_view key) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    return Insert(Slot{std::hash<std::string_view>()(key), key});
  }

 private:
  struct Slot {
    size_t hash = 0;
    std::string_view key;  // a null data() marks a free slot
  };

  bool Insert(const Slot& slot) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot.hash & mask;; i = (i + 1) & mask) {
      if (slots_[i].key.data() == nullptr) {
        slots_[i] = slot;
        ++count_;
        return true;
      }
      if (slots_[i].hash == slot.hash && slots_[i].key == slot.key) return false;
    }
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot());
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.key.data() != nullptr) Insert(slot);
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  size_t count_ = 0;
};

// A sequence or mapping whose end has not been reached yet.
struct OpenNode {
  YAMLNode* node;
  std::string anchor;
  KeySet keys;  // a mapping's keys so far
};

// Runs libyaml's parser over one text and releases it on every path.
class EventParser {
 public:
  explicit EventParser(std::string_view text) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  EventParser(const EventParser&) = delete;
  EventParser& operator=(const EventParser&) = delete;
  ~EventParser() {
    if (ready_) yaml_parser_delete(&parser_);
  }

  // The next event into *event (which the caller deletes); false on a
  // syntax error.
  bool Next(yaml_event_t* event) { return ready_ && yaml_parser_parse(&parser_, event) != 0; }

 private:
  yaml_parser_t parser_;
  bool ready_ = false;
};

// Deletes an event on every path.
struct EventHolder {
  yaml_event_t event;
  ~EventHolder() { yaml_event_delete(&event); }
};

// A scalar's text, and whether its text decides its type: plain and
// untagged, or tagged with other than "!" or the string tag.
void ReadScalar(const yaml_event_t& event, YAMLNode* node) {
  const auto& scalar = event.data.scalar;
  node->text.assign(reinterpret_cast<const char*>(scalar.value), scalar.length);
  if (scalar.tag == nullptr) {
    node->typed_by_text = scalar.style == YAML_PLAIN_SCALAR_STYLE;
    node->null = node->typed_by_text && IsNullWord(node->text);
  } else {
    const std::string_view tag = Text(scalar.tag);
    node->typed_by_text = tag != "!" && tag != kStrTag;
  }
}

}  // namespace

YAMLDocument::Result YAMLDocument::Parse(std::string_view text, size_t max_depth) {
  nodes_.clear();
  root_ = nullptr;
  EventParser parser(text);
  std::vector<OpenNode> open;
  // Anchors are known once their node is complete, so no alias can lead
  // into the node that holds it.
  std::unordered_map<std::string, const YAMLNode*> anchors;

  // Hangs a complete node under the innermost open one; false for a key that
  // its mapping already has.
  auto attach = [&](const YAMLNode* node) {
    if (open.empty()) {
      root_ = node;
      return true;
    }
    OpenNode& parent = open.back();
    const bool is_key =
        parent.node->kind == YAMLNode::Kind::kMapping && parent.node->children.size() % 2 == 0;
    if (is_key && node->kind == YAMLNode::Kind::kScalar && !parent.keys.Insert(node->text)) {
      return false;
    }
    parent.node->children.push_back(node);
    return true;
  };

  for (;;) {
    EventHolder held;
    yaml_event_t& event = held.event;
    if (!parser.Next(&event)) return Result::kNotYAML;
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        YAMLNode& node = nodes_.emplace_back();
        ReadScalar(event, &node);
        const yaml_char_t* anchor = event.data.scalar.anchor;
        if (anchor != nullptr) anchors[std::string(Text(anchor))] = &node;
        if (!attach(&node)) return Result::kNotYAML;
        break;
      }
      case YAML_ALIAS_EVENT: {
        const auto it = anchors.find(std::string(Text(event.data.alias.anchor)));
        if (it == anchors.end() || !attach(it->second)) return Result::kNotYAML;
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Stopping here, at the first event past the bound, leaves libyaml's
        // scanner at most a line's look-ahead (1,024 characters) deeper.
        if (open.size() >= max_depth) return Result::kTooDeep;
        YAMLNode& node = nodes_.emplace_back();
        const bool sequence = event.type == YAML_SEQUENCE_START_EVENT;
        node.kind = sequence ? YAMLNode::Kind::kSequence : YAMLNode::Kind::kMapping;
        const yaml_char_t* anchor =
            sequence ? event.data.sequence_start.anchor : event.data.mapping_start.anchor;
        open.push_back(OpenNode{&node, std::string(Text(anchor)), {}});
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        OpenNode done = std::move(open.back());
        open.pop_back();
        if (!done.anchor.empty()) anchors[done.anchor] = done.node;
        if (!attach(done.node)) return Result::kNotYAML;
        break;
      }
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        // Only the first document counts; the rest of the text is not read.
        return Result::kParsed;
      default:
        break;
    }
  }
}

}  // namespace sedgeway

#ifndef SEDGEWAY_SERVICES_CONFIG_YAML_TREE_H_
#define SEDGEWAY_SERVICES_CONFIG_YAML_TREE_H_

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace sedgeway {

// A node of a parsed YAML document. An alias is the node of its anchor
// itself, so a node may be reached from several parents, but never from
// inside itself.
struct YAMLNode {
  enum class Kind { kScalar, kSequence, kMapping };
  Kind kind = Kind::kScalar;
  // A scalar's value.
  std::string text;
  // A scalar whose type comes from its text (a plain scalar, or one tagged
  // with a type other than text): "12" is a number, "true" a switch. Quoted
  // and block scalars, and those tagged !!str or !, are texts as they stand.
  bool typed_by_text = false;
  // A plain, untagged null: empty, "~", "null", "Null" or "NULL".
  bool null = false;
  // A sequence's items; a mapping's keys and values, alternately.
  std::vector<const YAMLNode*> children;
};

// The first document of a YAML text, parsed by libyaml.
class YAMLDocument {
 public:
  YAMLDocument() = default;
  YAMLDocument(const YAMLDocument&) = delete;
  YAMLDocument& operator=(const YAMLDocument&) = delete;

  enum class Result {
    kParsed,
    // A syntax error (an unterminated quoted text, an unclosed list, a tab
    // in an indentation...), an alias to no anchor or to an unfinished node,
    // a key written twice in one mapping.
    kNotYAML,
    // Lists and mappings nested deeper than `max_depth`.
    kTooDeep,
  };

  // Parses the first document of `text`, stopping at the first list or
  // mapping nested deeper than `max_depth` (the top node is at depth 1).
  // Time grows at most with the text's length times `max_depth`: libyaml's
  // scanner walks every open flow level ([ or {) for each token it reads,
  // so without the bound a deep text costs the square of its length. Memory
  // grows linearly with the text; aliases are never expanded.
  Result Parse(std::string_view text, size_t max_depth);

  // The document's top node; nullptr when the text holds no document.
  const YAMLNode* root() const { return root_; }

 private:
  std::deque<YAMLNode> nodes_;  // addresses stay fixed as nodes are added
  const YAMLNode* root_ = nullptr;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CONFIG_YAML_TREE_H_

#ifndef SEDGEWAY_SERVICES_CLIENT_KEPT_ANSWER_H_
#define SEDGEWAY_SERVICES_CLIENT_KEPT_ANSWER_H_

// What the answers read one event or row at a time (decode_stream.h) keep:
// the answer's text, the parser's index of it, and the buffers of a run that
// both come from and go back to. Private to the decoders.

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "services/client/decode_scan.h"
#include "services/client/decode_stream.h"

namespace sedgeway {

// The readers' side of AnswerBuffers.
struct AnswerBuffersAccess {
  static void GiveText(AnswerBuffers& b, std::string text);
  static void TakeParser(AnswerBuffers& b, simdjson::ondemand::parser* out);
  static void GiveParser(AnswerBuffers& b, simdjson::ondemand::parser* parser);
};

namespace decode_internal {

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
  ~Parsed();

  // Takes a parser kept by `buffers`, if any; it goes back there later.
  void BorrowFrom(std::shared_ptr<AnswerBuffers> buffers);

  // Parses *text (taken over). False when the parser refuses it or the top
  // level is not an object.
  bool Open(std::string* text);

  // Indexes the kept text again after ReleaseIndex, with a parser from
  // `home` if it keeps one. The text was checked whole before: this does not
  // fail but for want of memory.
  bool Reopen();

  // Lets go of the parser's index (the text stays), back to `home` if any;
  // Members may not be called afterwards, until Reopen.
  void ReleaseIndex();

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

inline constexpr size_t kNone = static_cast<size_t>(-1);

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

}  // namespace decode_internal
}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_KEPT_ANSWER_H_

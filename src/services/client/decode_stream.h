#ifndef SEDGEWAY_SERVICES_CLIENT_DECODE_STREAM_H_
#define SEDGEWAY_SERVICES_CLIENT_DECODE_STREAM_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/error.h"
#include "base/json/value.h"
#include "services/client/records.h"

namespace sedgeway {

// Answers read one event or row at a time.
//
// Decoded whole into records, a large answer costs many times its size in
// memory and most of its time in allocation. These keep the answer's text and
// the parser's index of it instead: Decode checks the whole answer once, so
// that a bad answer still fails before anything is printed, with the error the
// decoders of decode.h give for it; the events or rows are then decoded again,
// one at a time, as they are printed.
//
// Answers this reader does not take as they are (bytes that are not UTF-8,
// unpaired surrogates, integers beyond 64 bits, a top level that is not an
// object) are decoded whole by decode.h instead; callers see no difference.
// Neither class is safe for concurrent use.

// A cell of a PowerQuery row. Texts point into the answer or into a buffer of
// the reader; arrays and objects arrive decoded. Valid during the visit only.
struct Cell {
  enum class Kind { kNull, kBool, kNumber, kString, kComposite };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  // A number's text in the answer, set instead of `number` when it is already
  // in the form the program prints (IsShortestPlainNumber): printing copies it.
  std::string_view number_text;
  // Set beside `number` when the plain form (AppendFloatPlain) comes from the
  // number's text without a round trip: an integer of 7 to 15 digits.
  std::string_view plain_text;
  std::string_view text;
  const JSONValue* composite = nullptr;
};

// What answers of one run hand back when they are let go, for the answers
// that follow: the text's buffer and the parser with its index, both already
// mapped in, so that a run of many pages does not fault in fresh memory for
// each. Keeps one of each: a paging run lets one page go as it takes the
// next; a spare beyond that would only add to its memory. Safe for
// concurrent use.
class AnswerBuffers {
 public:
  AnswerBuffers();
  ~AnswerBuffers();
  AnswerBuffers(const AnswerBuffers&) = delete;
  AnswerBuffers& operator=(const AnswerBuffers&) = delete;

  // An empty buffer for the next answer's text: one handed back, else a new one.
  std::string TakeText();

 private:
  friend struct AnswerBuffersAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class QueryAnswer {
 public:
  QueryAnswer();
  ~QueryAnswer();
  QueryAnswer(QueryAnswer&&) noexcept;
  QueryAnswer& operator=(QueryAnswer&&) noexcept;
  QueryAnswer(const QueryAnswer&) = delete;
  QueryAnswer& operator=(const QueryAnswer&) = delete;

  // An answer already decoded whole.
  static QueryAnswer FromRecord(QueryResponse record);

  // Takes over *body (left empty) and checks it. On failure returns the error
  // DecodeQueryResponse gives for the same text; the answer is then empty.
  // With buffers, the parser comes from there and the text and parser go back
  // there when the answer is let go.
  Error Decode(std::string* body, std::shared_ptr<AnswerBuffers> buffers = nullptr);

  // Everything but the events (Header.Matches stays empty).
  QueryResponse Header;
  // False when the answer held no list of events (it prints as null).
  bool HasMatches = false;
  size_t EventCount() const { return event_count_; }

  // Calls fn with each event in order; the event is valid during the call.
  // Without `attributes`, events read from the kept text arrive with none
  // (for output that shows no attribute).
  void ForEachEvent(const std::function<void(const LogEvent&)>& fn, bool attributes = true) const;

  // Writes the answer as QueryResponse::WriteJSON does; drain() is called
  // between events so that the caller can pass the text on.
  void WriteJSON(JSONWriter& w, const std::function<void()>& drain) const;

  // Lets go of the parser's index of the kept text, which is about as large
  // as the text, for an answer that waits its turn to be printed; the next
  // walk of its events indexes the text again. Nothing changes in what the
  // answer gives.
  void ReleaseIndex();

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::optional<QueryResponse> record_;
  size_t event_count_ = 0;
};

class PowerQueryAnswer {
 public:
  PowerQueryAnswer();
  ~PowerQueryAnswer();
  PowerQueryAnswer(PowerQueryAnswer&&) noexcept;
  PowerQueryAnswer& operator=(PowerQueryAnswer&&) noexcept;
  PowerQueryAnswer(const PowerQueryAnswer&) = delete;
  PowerQueryAnswer& operator=(const PowerQueryAnswer&) = delete;

  static PowerQueryAnswer FromRecord(PowerQueryResponse record);

  // As QueryAnswer::Decode, with the errors of DecodePowerQueryResponse.
  Error Decode(std::string* body, std::shared_ptr<AnswerBuffers> buffers = nullptr);

  // Everything but the rows (Header.Values stays empty).
  PowerQueryResponse Header;
  bool HasValues = false;  // false: no list of rows (prints as null)

  // Calls fn with each row in order: nullptr for a row that was null, else
  // its cells. Valid during the call.
  void ForEachRow(const std::function<void(const std::vector<Cell>*)>& fn) const;

  // Writes the answer as PowerQueryResponse::WriteJSON does; drain() is
  // called between rows.
  void WriteJSON(JSONWriter& w, const std::function<void()>& drain) const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::optional<PowerQueryResponse> record_;
};

// A cell as JSON (numbers as doubles), as JSONWriter::Value writes it.
void WriteCellJSON(JSONWriter& w, const Cell& cell);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_DECODE_STREAM_H_

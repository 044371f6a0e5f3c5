/*
 * Reads a log query answer without keeping its events as records. Decode checks the whole body
 * once, keeping the header fields, the event count and the position of the list; ForEachEvent then
 * walks the same text again and fills one LogEvent at a time. A body that the streaming reader
 * refuses goes to the whole-record decoder, and the answer holds a full record instead.
 * ForEachEvent hides which of the two forms is in use, and WriteJSON is built on it.
 */
#include "services/client/decode_stream.h"

#include <simdjson.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/writer.h"
#include "services/client/decode.h"
#include "services/client/decode_fields.h"
#include "services/client/decode_scan.h"
#include "services/client/kept_answer.h"

// The log query answer, read one event at a time.

namespace sedgeway {
namespace {

namespace ond = simdjson::ondemand;
using decode_internal::AnswerMember;
using decode_internal::AnyReader;
using decode_internal::EventMembers;
using decode_internal::Int;
using decode_internal::KeptList;
using decode_internal::kNone;
using decode_internal::List;
using decode_internal::QueryMembers;
using decode_internal::Record;
using decode_internal::Text;

// Reads one event, both for the check in Decode and for the later walks. The scratch strings are
// members so that their storage can serve one event after another.
class EventReader {
 public:
  // With a null ev, only checks the event. Without `attributes`, leaves them
  // out (the answer has been checked).
  bool Read(ond::value& v, LogEvent* ev, bool attributes = true) {
    // Takes the number when there is no event to fill, so that Int still reads and checks the
    // member.
    int64_t severity = 0;
    return Record(v, EventMembers::kNames, any_, &key_scratch_, [&](int idx, ond::value& m) {
      switch (idx) {
        case EventMembers::kTimestamp:
          return Text(m, &scratch_, ev ? &ev->Timestamp : nullptr);
        case EventMembers::kSeverity:
          return Int(m, ev ? &ev->Severity : &severity);
        case EventMembers::kMessage:
          return Text(m, &scratch_, ev ? &ev->Message : nullptr);
        case EventMembers::kThread:
          return Text(m, &scratch_, ev ? &ev->Thread : nullptr);
        default: {  // EventMembers::kAttributes
          // Passes over the member unread. That is good enough only after Decode, which reads with
          // the default and so has checked the attributes.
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

}  // namespace

// What is kept between walks. ForEachEvent is const but changes this state through the pointer, so
// two walks of one answer must not overlap.
struct QueryAnswer::Stream : KeptList<EventReader> {
  // The index was let go (ReleaseIndex): the next walk rebuilds it.
  bool released = false;
};

// Defaulted here, where Stream is complete: destroying the owned Stream needs its full definition.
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
  // Moved last, because the lines above still read from the record.
  a.record_ = std::move(record);
  return a;
}

// The answer's fields are set only after the whole body has passed. When both decoders refuse it,
// the answer stays as it was.
Error QueryAnswer::Decode(std::string* body, std::shared_ptr<AnswerBuffers> buffers) {
  auto s = std::make_unique<Stream>();
  s->parsed.BorrowFrom(std::move(buffers));
  QueryResponse header;
  size_t count = 0;
  std::string scratch;
  auto read_member = [&](size_t index, std::string_view key, ond::value& v) {
    AnyReader any;
    return AnswerMember(key, v, QueryMembers::kNames, any, &scratch, &header, [&](int idx) {
      switch (idx) {
        case QueryMembers::kMatches:
          // Keeps the position, which ForEachEvent compares on its walk. Should the list come
          // twice, the later one replaces the earlier: 3 events and then 2 leave a count of 2.
          s->list_member = index;
          count = 0;
          return List(v, [&](ond::value& x, bool is_null) {
            ++count;
            // A null element counts as an event, since ForEachEvent hands over a zero LogEvent for
            // it; the count and the walk then agree.
            return is_null || s->reader.Read(x, nullptr);
          });
        default:  // QueryMembers::kContinuationToken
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

// The event passed to fn may be overwritten by the next one, so fn must copy what it wants to
// keep. A held record gives its events whole, whatever `attributes` says.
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
    // Cleared only after Reopen succeeded, so a walk that threw can be tried again.
    s.released = false;
  }
  LogEvent event;
  // The answer was checked whole by Decode, so this walk does not fail.
  s.parsed.Members(&s.key_scratch, [&](size_t index, std::string_view, ond::value& v) {
    if (index != s.list_member) return true;
    return List(v, [&](ond::value& x, bool is_null) {
      // Reset for each element: an event without a thread would otherwise show the thread of the
      // one before it.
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

// Calls drain after each event, so the caller can pass on the output so far. The end of the object
// is written after the last call, and a list without events makes no call, so the caller must take
// the remainder itself.
void QueryAnswer::WriteJSON(JSONWriter& w, const std::function<void()>& drain) const {
  const std::function<void()> write = [&] {
    ForEachEvent([&](const LogEvent& e) {
      e.WriteJSON(w);
      drain();
    });
  };
  WriteQueryResponseJSON(w, Header, HasMatches ? &write : nullptr);
}

}  // namespace sedgeway

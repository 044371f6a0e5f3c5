/*
 * Writes the answer records as JSON, with the member order fixed by the order of the calls. The
 * log and power query answers go through functions that take a header record and a callback for
 * the list, so a list held in memory and one read piece by piece give the same form. Small helpers
 * keep the rule for lists in one place: a missing one prints as null, an empty one as [].
 */
#include "services/client/records.h"

namespace sedgeway {
namespace {

// Members come out in the order in which the object iterates; nothing is sorted here.
void WriteObject(JSONWriter& w, const JSONObject& o) {
  w.BeginObject();
  for (const auto& [key, value] : o) {
    w.Key(key);
    w.Value(value);
  }
  w.EndObject();
}

// Writes a list member: null when the answer had none, otherwise the elements.
template <typename T, typename F>
void WriteList(JSONWriter& w, const std::optional<std::vector<T>>& list, F write_element) {
  if (!list) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const T& e : *list) write_element(e);
  w.EndArray();
}

// A list whose elements write_elements writes; null without it.
void WriteListOf(JSONWriter& w, const std::function<void()>* write_elements) {
  // A null pointer and a callback that writes nothing differ: the first gives null, the second [].
  if (write_elements == nullptr) {
    w.Null();
    return;
  }
  w.BeginArray();
  (*write_elements)();
  w.EndArray();
}

// Buckets without a value print as the 0 stored for them, as the positions in Nulls are not looked
// at.
void WriteDoubles(JSONWriter& w, const std::optional<std::vector<double>>& list) {
  WriteList(w, list, [&w](double d) { w.Double(d); });
}

// Needs an object already open in the writer. The status is written even when empty.
void WriteStatusAndMessage(JSONWriter& w, const std::string& status, const std::string& message) {
  w.Key("status");
  w.String(status);
  if (!message.empty()) {
    w.Key("message");
    w.String(message);
  }
}

}  // namespace

// The first three members are written even when empty or 0, so a zero event still gives a
// timestamp, a severity and a message.
void LogEvent::WriteJSON(JSONWriter& w) const {
  w.BeginObject();
  w.Key("timestamp");
  w.String(Timestamp);
  w.Key("severity");
  w.Int(Severity);
  w.Key("message");
  w.String(Message);
  if (!Thread.empty()) {
    w.Key("thread");
    w.String(Thread);
  }
  if (!Attributes.empty()) {
    w.Key("attributes");
    WriteObject(w, Attributes);
  }
  w.EndObject();
}

// Leaves the writer right after the "matches" key: the caller must write exactly one value, an
// array or null, before EndQueryResponseJSON. The header's token is not written here.
void BeginQueryResponseJSON(JSONWriter& w, const QueryResponse& header) {
  w.BeginObject();
  WriteStatusAndMessage(w, header.Status, header.Message);
  w.Key("matches");
}

// Takes the token by itself, so that a list written in pages can end with a token other than that
// of the header it began with.
void EndQueryResponseJSON(JSONWriter& w, const std::string& continuation_token) {
  if (!continuation_token.empty()) {
    w.Key("continuationToken");
    w.String(continuation_token);
  }
  w.EndObject();
}

void WriteQueryResponseJSON(JSONWriter& w, const QueryResponse& header,
                            const std::function<void()>* write_matches) {
  BeginQueryResponseJSON(w, header);
  WriteListOf(w, write_matches);
  EndQueryResponseJSON(w, header.ContinuationToken);
}

void QueryResponse::WriteJSON(JSONWriter& w) const {
  // Dereferences Matches unchecked, which holds because the function is passed on below only when
  // the list is there.
  const std::function<void()> write = [&] {
    for (const LogEvent& e : *Matches) e.WriteJSON(w);
  };
  WriteQueryResponseJSON(w, *this, Matches ? &write : nullptr);
}

// Does not look at header.Values: the rows come from write_values alone, so the header may leave
// them out.
void WritePowerQueryResponseJSON(JSONWriter& w, const PowerQueryResponse& header,
                                 const std::function<void()>* write_values) {
  w.BeginObject();
  WriteStatusAndMessage(w, header.Status, header.Message);
  // Compares by value, so -0.0 is left out as well.
  if (header.MatchingEvents != 0) {
    w.Key("matchingEvents");
    w.Double(header.MatchingEvents);
  }
  if (header.OmittedEvents != 0) {
    w.Key("omittedEvents");
    w.Double(header.OmittedEvents);
  }
  w.Key("columns");
  WriteList(w, header.Columns, [&w](const PowerQueryColumn& c) {
    w.BeginObject();
    w.Key("name");
    w.String(c.Name);
    w.EndObject();
  });
  w.Key("values");
  WriteListOf(w, write_values);
  // Tests for both a missing and an empty list, since WriteList would print null for the one and
  // [] for the other.
  if (header.Warnings && !header.Warnings->empty()) {
    w.Key("warnings");
    WriteList(w, header.Warnings, [&w](const std::string& s) { w.String(s); });
  }
  if (header.Results && !header.Results->empty()) {
    w.Key("results");
    WriteList(w, header.Results, [&w](const std::optional<JSONObject>& r) {
      // A null entry is written rather than skipped, so the entries after it keep their positions.
      if (r) {
        WriteObject(w, *r);
      } else {
        w.Null();
      }
    });
  }
  w.EndObject();
}

void PowerQueryResponse::WriteJSON(JSONWriter& w) const {
  const std::function<void()> write = [&] {
    for (const std::optional<JSONArray>& row : *Values) {
      // A null row prints as null, while a row without cells prints as [].
      if (!row) {
        w.Null();
        continue;
      }
      w.BeginArray();
      for (const JSONValue& cell : *row) w.Value(cell);
      w.EndArray();
    }
  };
  WritePowerQueryResponseJSON(w, *this, Values ? &write : nullptr);
}

void NumericQueryResponse::WriteJSON(JSONWriter& w) const {
  w.BeginObject();
  WriteStatusAndMessage(w, Status, Message);
  w.Key("values");
  WriteDoubles(w, Values);
  w.EndObject();
}

void FacetQueryResponse::WriteJSON(JSONWriter& w) const {
  w.BeginObject();
  WriteStatusAndMessage(w, Status, Message);
  w.Key("values");
  WriteList(w, Values, [&w](const FacetValue& v) {
    w.BeginObject();
    w.Key("value");
    w.String(v.Value);
    w.Key("count");
    w.Int(v.Count);
    w.EndObject();
  });
  w.EndObject();
}

// Each result is an object with a "values" member, null when that result had no list.
void TimeseriesQueryResponse::WriteJSON(JSONWriter& w) const {
  w.BeginObject();
  WriteStatusAndMessage(w, Status, Message);
  w.Key("results");
  WriteList(w, Results, [&w](const TimeseriesResult& r) {
    w.BeginObject();
    w.Key("values");
    WriteDoubles(w, r.Values);
    w.EndObject();
  });
  w.EndObject();
}

}  // namespace sedgeway

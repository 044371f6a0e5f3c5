// In-process costs of the large answers: checking an answer whole (what the
// program does before printing anything) against simdjson's own parse of the
// same bytes (the limit), decoding whole into records (what the live tail
// does per poll), rendering from the checked answer, and the live-tail
// hand-over. The answers are read from $SEDGEWAY_BENCH_DATA
// (written by bench/gen.py).

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/render/json_output.h"
#include "cli/render/render_aggregate.h"
#include "cli/render/render_events.h"
#include "platform/io/output.h"
#include "services/client/decode.h"
#include "services/client/decode_stream.h"
#include "services/client/event_stream.h"

namespace sedgeway {
namespace {

// Discards what it is given, counting the bytes so the work cannot be elided.
class NullWriter : public Writer {
 public:
  void Write(std::string_view data) override { bytes_ += data.size(); }
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

const std::string& Answer(const char* name) {
  static std::string events, pq;
  std::string& slot = std::string_view(name) == "events" ? events : pq;
  if (slot.empty()) {
    const char* dir = std::getenv("SEDGEWAY_BENCH_DATA");
    std::ifstream in(std::string(dir ? dir : ".") + "/" + name + ".json", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    slot = s.str();
  }
  return slot;
}

void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_SimdjsonParse(benchmark::State& state, const char* name) {
  const std::string& body = Answer(name);
  for (auto _ : state) {
    // A fresh parser per run, as the program makes one per answer.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body.data(), body.size()).get(root)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  SetBytes(state, body.size());
}

// Decode takes the body over, so each run gets a fresh copy, made untimed.
template <typename A>
void BM_CheckAnswer(benchmark::State& state, const char* name) {
  const std::string& body = Answer(name);
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy;
    copy.reserve(body.size() + simdjson::SIMDJSON_PADDING);
    copy = body;
    state.ResumeTiming();
    A answer;
    if (answer.Decode(&copy)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(answer);
  }
  SetBytes(state, body.size());
}

void BM_CheckQuery(benchmark::State& state) { BM_CheckAnswer<QueryAnswer>(state, "events"); }
void BM_CheckPowerQuery(benchmark::State& state) { BM_CheckAnswer<PowerQueryAnswer>(state, "pq"); }

void BM_DecodeQuery(benchmark::State& state) {
  const std::string& body = Answer("events");
  for (auto _ : state) {
    QueryResponse r;
    if (DecodeQueryResponse(body, &r)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
  SetBytes(state, body.size());
}

void BM_DecodePowerQuery(benchmark::State& state) {
  const std::string& body = Answer("pq");
  for (auto _ : state) {
    PowerQueryResponse r;
    if (DecodePowerQueryResponse(body, &r)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
  SetBytes(state, body.size());
}

template <typename Render>
void RenderTo(benchmark::State& state, Render render) {
  NullWriter out;
  for (auto _ : state) render(out);
  state.SetBytesProcessed(static_cast<int64_t>(out.bytes()));
}

void BM_RenderQuery(benchmark::State& state, int format) {
  std::string body = Answer("events");
  QueryAnswer answer;
  if (answer.Decode(&body)) return state.SkipWithError("decode failed");
  RenderTo(state, [&](Writer& out) {
    switch (format) {
      case 0:
        OutputCSV(out, answer, "");
        break;
      case 1:
        OutputMultiLine(out, answer);
        break;
      default:
        OutputStreamedJSON(
            out,
            [&](JSONWriter& w, const std::function<void()>& drain) { answer.WriteJSON(w, drain); },
            false);
    }
  });
}

void BM_RenderPowerQueryCSV(benchmark::State& state) {
  std::string body = Answer("pq");
  PowerQueryAnswer answer;
  if (answer.Decode(&body)) return state.SkipWithError("decode failed");
  RenderTo(state, [&](Writer& out) { OutputPowerQueryCSV(out, answer); });
}

// Events through the unbuffered hand-over from a worker thread and the JSON
// tail renderer, as `tail --output json` prints them.
void BM_TailHandOver(benchmark::State& state) {
  QueryResponse r;
  if (DecodeQueryResponse(Answer("events"), &r)) return state.SkipWithError("decode failed");
  const std::vector<LogEvent>& events = *r.Matches;
  NullWriter out;
  for (auto _ : state) {
    EventStream stream;
    std::thread worker([&] {
      for (const LogEvent& e : events) stream.Send(e);
      stream.Close();
    });
    while (std::optional<LogEvent> e = stream.Receive()) OutputTailJSON(out, *e);
    worker.join();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
}

BENCHMARK_CAPTURE(BM_SimdjsonParse, events, "events")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimdjsonParse, pq, "pq")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckPowerQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePowerQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderQuery, csv, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderQuery, multiline, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderQuery, json, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPowerQueryCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailHandOver)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sedgeway

BENCHMARK_MAIN();

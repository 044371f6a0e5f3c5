#include "cli/run/paging_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/run/run_context_test_support.h"
#include "platform/context/signals.h"

namespace sedgeway {
namespace {

// The events of page `page` (from 1): "p<page>e<event>".
QueryAnswer Page(int page, int events) {
  std::string body = R"({"status":"success","matches":[)";
  for (int e = 1; e <= events; ++e) {
    body += std::string(e > 1 ? "," : "") + R"({"timestamp":"1","message":"p)" +
            std::to_string(page) + "e" + std::to_string(e) + R"("})";
  }
  body += "]}";
  QueryAnswer answer;
  EXPECT_FALSE(answer.Decode(&body));
  return answer;
}

struct Scripted {
  int events = 0;
  std::string next_token;
  // A failure found in the page, returned once it is printed.
  bool fails_after = false;
};

// Hands out the scripted pages in order; the last one is the last.
class ScriptedSource final : public PageSource {
 public:
  explicit ScriptedSource(std::vector<Scripted> script) : script_(std::move(script)) {}

  Error Next(SlicePage* page, bool* done) override {
    ++nexts;
    *done = at_ == script_.size();
    if (*done) return Error();
    ++at_;
    page->answer = Page(static_cast<int>(at_), script_[at_ - 1].events);
    page->next_token = script_[at_ - 1].next_token;
    return Error();
  }
  bool IsLast(const SlicePage& /*page*/) const override { return at_ == script_.size(); }
  void Ahead(const SlicePage& /*page*/, int64_t wanted_after) override {
    wanted.push_back(wanted_after);
    if (on_ahead) on_ahead();
  }
  Error After() const override {
    return script_[at_ - 1].fails_after ? NewAPIError("found in the page") : Error();
  }
  void Stop() override { ++stops; }

  int nexts = 0, stops = 0;
  std::vector<int64_t> wanted;
  std::function<void()> on_ahead;

 private:
  std::vector<Scripted> script_;
  size_t at_ = 0;
};

// Notes each place passed, and what standard output held when each was kept.
class NotingPlace final : public PlaceKeeper {
 public:
  NotingPlace(CursorFile* cursor, bool eager, const StringWriter& out)
      : PlaceKeeper(cursor), eager_(eager), out_(out) {}

  void Pass(const SlicePage& page, size_t limit) override {
    passed.push_back(page.next_token + "/" + std::to_string(limit));
  }
  bool KeepsBeforeEnd(bool goes_on) const override { return eager_ || goes_on; }
  Error Save() override {
    kept.push_back(out_.text());
    return Error();
  }
  std::string DocumentToken() const override { return "doc"; }

  std::vector<std::string> passed, kept;

 private:
  const bool eager_;
  const StringWriter& out_;
};

class PagingLoopTest : public ::testing::Test {
 protected:
  PagingLoopTest() { t_.terminal.stdout_is_terminal = true; }

  Error Run(ScriptedSource& source, PlaceKeeper& place, int64_t max_events = 0) {
    PagedQuery query;
    query.max_events = max_events;
    std::string output = "json";
    const std::shared_ptr<Context> ctx = t_.run().NewCommandContext(std::nullopt);
    return RunPagingLoop(t_.run(), cmd_, session_, &output, query, *ctx, source, place);
  }
  const std::string& out() { return t_.out.text(); }

  TestRun t_;
  Command cmd_{"query", "", ""};
  Session session_;
  CursorFile cursor_;
};

// A place is kept once its page is out, never before; the place after the
// last page either at once or once the document is closed, as the keeper
// says, and then not again.
TEST_F(PagingLoopTest, KeepsEachPlaceAfterItsPage) {
  for (const bool eager : {false, true}) {
    SCOPED_TRACE(eager ? "eager" : "at the end");
    t_.out.clear();
    ScriptedSource source({{2, "t1"}, {1, ""}});
    NotingPlace place(&cursor_, eager, t_.out);
    ASSERT_FALSE(Run(source, place));
    EXPECT_EQ(place.passed, (std::vector<std::string>{"t1/2", "/1"}));
    ASSERT_EQ(place.kept.size(), 2u);
    EXPECT_NE(place.kept[0].find("p1e2"), std::string::npos);
    EXPECT_EQ(place.kept[0].find("p2e1"), std::string::npos);
    EXPECT_NE(out().find(R"("continuationToken":"doc")"), std::string::npos) << out();
    EXPECT_EQ(place.kept[1] == out(), !eager);
  }
}

// --max-events cuts the page that reaches it, asks for no page after it,
// and tells the source how many events are still wanted.
TEST_F(PagingLoopTest, MaxEventsEndsInsideAPage) {
  ScriptedSource source({{3, "t1"}, {3, "t2"}, {3, ""}});
  NotingPlace place(&cursor_, false, t_.out);
  ASSERT_FALSE(Run(source, place, 4));
  EXPECT_EQ(source.wanted, (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(source.nexts, 2);
  EXPECT_EQ(place.passed, (std::vector<std::string>{"t1/3", "t2/1"}));
  EXPECT_NE(out().find("p2e1"), std::string::npos);
  EXPECT_EQ(out().find("p2e2"), std::string::npos);
  EXPECT_EQ(place.kept.size(), 2u);
}

// A failure found in a page comes after the page: printed, its place kept,
// then the run ends with the document left open and no page after it.
TEST_F(PagingLoopTest, FailureAfterAPageKeepsItsPlace) {
  ScriptedSource source({{1, "t1"}, {1, "t2", true}, {1, ""}});
  NotingPlace place(&cursor_, false, t_.out);
  const Error err = Run(source, place);
  ASSERT_TRUE(err.AsSedgeway());
  EXPECT_EQ(err.AsSedgeway()->message(), "found in the page");
  EXPECT_EQ(source.nexts, 2);
  EXPECT_EQ(place.kept.size(), 2u);
  EXPECT_NE(out().find("p2e1"), std::string::npos);
  EXPECT_EQ(out().find("continuationToken"), std::string::npos) << out();
  EXPECT_GE(source.stops, 1);
}

// A token the cursor file cannot keep stops the run before its page is
// printed; without a cursor file any token goes.
TEST_F(PagingLoopTest, TokenTooLargeForTheCursorFile) {
  for (const bool with_cursor : {true, false}) {
    SCOPED_TRACE(with_cursor ? "cursor" : "no cursor");
    t_.out.clear();
    ScriptedSource source({{1, "t1"}, {1, std::string(kMaxCursorTokenBytes + 1, 'x')}, {1, ""}});
    NotingPlace place(with_cursor ? &cursor_ : nullptr, false, t_.out);
    const Error err = Run(source, place);
    EXPECT_EQ(static_cast<bool>(err), with_cursor);
    EXPECT_EQ(out().find("p2e1") != std::string::npos, !with_cursor);
  }
}

// An interrupt while a page is printed ends the run after it, its place
// kept, before the next page is taken even when it has arrived.
TEST_F(PagingLoopTest, InterruptEndsTheRunAfterThePage) {
  ScriptedSource source({{1, "t1"}, {1, ""}});
  source.on_ahead = [this] { t_.stop.Cancel(Error::CanceledBySignal(kSignalInterrupt)); };
  NotingPlace place(&cursor_, false, t_.out);
  const Error err = Run(source, place);
  ASSERT_TRUE(err.AsSedgeway());
  EXPECT_EQ(err.AsSedgeway()->type(), kContextError);
  EXPECT_EQ(source.nexts, 1);
  EXPECT_EQ(place.kept.size(), 1u);
}

}  // namespace
}  // namespace sedgeway

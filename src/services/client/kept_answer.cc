#include "services/client/kept_answer.h"

#include <mutex>
#include <vector>

#include "platform/os/memory.h"

namespace sedgeway {
namespace {

namespace ond = simdjson::ondemand;

// The size of answer from which the parser's index is allocated under huge
// pages.
constexpr size_t kIndexUnderHugePages = 4 << 20;

// How many texts and parsers AnswerBuffers keeps.
constexpr size_t kKeptBuffers = 1;

}  // namespace

struct AnswerBuffers::Impl {
  std::mutex mu;
  std::vector<std::string> texts;
  std::vector<ond::parser> parsers;
};

void AnswerBuffersAccess::GiveText(AnswerBuffers& b, std::string text) {
  text.clear();
  std::lock_guard<std::mutex> lock(b.impl_->mu);
  if (b.impl_->texts.size() < kKeptBuffers) b.impl_->texts.push_back(std::move(text));
}

void AnswerBuffersAccess::TakeParser(AnswerBuffers& b, ond::parser* out) {
  std::lock_guard<std::mutex> lock(b.impl_->mu);
  if (b.impl_->parsers.empty()) return;
  *out = std::move(b.impl_->parsers.back());
  b.impl_->parsers.pop_back();
}

void AnswerBuffersAccess::GiveParser(AnswerBuffers& b, ond::parser* parser) {
  std::lock_guard<std::mutex> lock(b.impl_->mu);
  if (b.impl_->parsers.size() < kKeptBuffers) b.impl_->parsers.push_back(std::move(*parser));
}

AnswerBuffers::AnswerBuffers() : impl_(std::make_unique<Impl>()) {}
AnswerBuffers::~AnswerBuffers() = default;

std::string AnswerBuffers::TakeText() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->texts.empty()) return std::string();
  std::string text = std::move(impl_->texts.back());
  impl_->texts.pop_back();
  return text;
}

namespace decode_internal {

Parsed::~Parsed() {
  if (!home) return;
  ReleaseIndex();
  AnswerBuffersAccess::GiveText(*home, std::move(body));
}

void Parsed::BorrowFrom(std::shared_ptr<AnswerBuffers> buffers) {
  home = std::move(buffers);
  if (home) AnswerBuffersAccess::TakeParser(*home, &parser);
}

bool Parsed::Open(std::string* text) {
  body.swap(*text);
  if (body.capacity() < body.size() + kPadding) body.reserve(body.size() + kPadding);
  // The index takes four bytes a byte of text, of which a large answer
  // touches megabytes: under huge pages that is a few faults, not thousands.
  // Pages of a paged query stay below the bound, so that workers fetching
  // them side by side do not each hold huge pages mostly unused.
  if (parser.capacity() < body.size() && body.size() >= kIndexUnderHugePages) {
    simdjson::error_code allocated = simdjson::SUCCESS;
    AllocateUnderHugePages([&] { allocated = parser.allocate(body.size()); });
    if (allocated) return false;
  }
  if (parser.iterate(body.data(), body.size(), body.capacity()).get(doc)) return false;
  ond::json_type t;
  return doc.type().get(t) == simdjson::SUCCESS && t == ond::json_type::object;
}

bool Parsed::Reopen() {
  if (home) AnswerBuffersAccess::TakeParser(*home, &parser);
  return !parser.iterate(body.data(), body.size(), body.capacity()).get(doc);
}

void Parsed::ReleaseIndex() {
  doc = ond::document();
  if (home) AnswerBuffersAccess::GiveParser(*home, &parser);
  parser = ond::parser();
}

}  // namespace decode_internal
}  // namespace sedgeway

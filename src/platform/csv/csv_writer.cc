#include "platform/csv/csv_writer.h"

#include <array>
#include <cstring>

#include "base/format/text.h"

namespace sedgeway {
namespace {

// The bytes that force quotes anywhere in a field.
constexpr auto kSpecial = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {',', '"', '\r', '\n'}) t[c] = true;
  return t;
}();

// Whether a field that holds none of kSpecial needs quotes all the same.
bool NeedsQuotesAnyway(std::string_view field) {
  // A line holding only `\.` ends the data in some database import formats.
  if (field == "\\.") return true;
  const auto first = static_cast<unsigned char>(field[0]);
  // An ASCII first byte is white space only as one of these; others need
  // decoding (U+0085, U+00A0, U+2028, ...).
  if (first < 0x80) return first == ' ' || (first >= '\t' && first <= '\r');
  int size = 0;
  return IsUnicodeSpace(DecodeRune(field, &size));
}

bool NeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  for (const char c : field) {
    if (kSpecial[static_cast<unsigned char>(c)]) return true;
  }
  return NeedsQuotesAnyway(field);
}

}  // namespace

CSVWriter::CSVWriter(Writer& out) : out_(out) {}

CSVWriter::~CSVWriter() { Drain(); }

void CSVWriter::Write(std::span<const std::string> record) {
  for (const std::string& f : record) Field(f);
  EndRecord();
}

void CSVWriter::Write(std::span<const std::string_view> record) {
  for (std::string_view f : record) Field(f);
  EndRecord();
}

void CSVWriter::Field(std::string_view field) {
  if (record_started_) Put(',');
  record_started_ = true;
  if (field.empty()) return;
  // Most fields need no quotes: copied in the same pass that looks for the
  // bytes that force them, and kept only if there are none.
  if (field.size() <= kBufferSize - used_) {
    char* out = buffer_.data() + used_;
    bool special = false;
    for (const char c : field) {
      special |= kSpecial[static_cast<unsigned char>(c)];
      *out++ = c;
    }
    if (!special && !NeedsQuotesAnyway(field)) {
      used_ += field.size();
      return;
    }
  }
  if (!NeedsQuotes(field)) {
    Put(field);
    return;
  }
  Put('"');
  size_t start = 0;
  for (size_t i = field.find('"'); i != std::string_view::npos; i = field.find('"', i + 1)) {
    Put(field.substr(start, i + 1 - start));  // up to and including the quote
    Put('"');
    start = i + 1;
  }
  Put(field.substr(start));
  Put('"');
}

void CSVWriter::EndRecord() {
  Put('\n');
  record_started_ = false;
}

void CSVWriter::Flush() {
  Drain();
  out_.Flush();
}

void CSVWriter::Put(std::string_view data) {
  while (data.size() > kBufferSize - used_) {
    const size_t n = kBufferSize - used_;
    std::memcpy(buffer_.data() + used_, data.data(), n);
    used_ += n;
    data.remove_prefix(n);
    Drain();
  }
  std::memcpy(buffer_.data() + used_, data.data(), data.size());
  used_ += data.size();
}

void CSVWriter::Put(char c) {
  if (used_ == kBufferSize) Drain();
  buffer_[used_++] = c;
}

void CSVWriter::Drain() {
  if (used_ == 0) return;
  out_.Write(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

}  // namespace sedgeway

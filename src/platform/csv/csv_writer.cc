#include "platform/csv/csv_writer.h"

#include <array>

#include "base/format/text.h"

namespace sedgeway {
namespace {

// The bytes that force quotes anywhere in a field.
constexpr auto kSpecial = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {',', '"', '\r', '\n'}) t[c] = true;
  return t;
}();

bool NeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  // A line holding only `\.` ends the data in some database import formats.
  if (field == "\\.") return true;
  for (const char c : field) {
    if (kSpecial[static_cast<unsigned char>(c)]) return true;
  }
  const auto first = static_cast<unsigned char>(field[0]);
  // An ASCII first byte is white space only as one of these; others need
  // decoding (U+0085, U+00A0, U+2028, ...).
  if (first < 0x80) return first == ' ' || (first >= '\t' && first <= '\r');
  int size = 0;
  return IsUnicodeSpace(DecodeRune(field, &size));
}

}  // namespace

CSVWriter::CSVWriter(Writer& out) : out_(out) { buffer_.reserve(kBufferSize); }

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
  while (data.size() > kBufferSize - buffer_.size()) {
    const size_t n = kBufferSize - buffer_.size();
    buffer_.append(data.substr(0, n));
    data.remove_prefix(n);
    Drain();
  }
  buffer_.append(data);
}

void CSVWriter::Put(char c) {
  if (buffer_.size() == kBufferSize) Drain();
  buffer_.push_back(c);
}

void CSVWriter::Drain() {
  if (buffer_.empty()) return;
  out_.Write(buffer_);
  buffer_.clear();
}

}  // namespace sedgeway

// Fuzzes the CSV writer: records built from the input are written through the
// 4096-byte buffer and split back by a strict reader (quotes only around whole
// fields, no carriage return outside quotes); every record must come back
// with the same fields. A record of one empty field reads back as an empty
// line, like a record without fields.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv/csv_writer.h"
#include "platform/io/output.h"

namespace {

using Record = std::vector<std::string>;

std::vector<Record> ReadAll(std::string_view text) {
  std::vector<Record> records;
  size_t i = 0;
  while (i < text.size()) {
    Record record;
    if (text[i] == '\n') {  // empty line
      records.push_back(record);
      ++i;
      continue;
    }
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) abort();  // unterminated quote
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field.push_back(text[i++]);
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n') {
          if (text[i] == '"' || text[i] == '\r') abort();  // must have been quoted
          field.push_back(text[i++]);
        }
      }
      record.push_back(std::move(field));
      if (i >= text.size()) abort();  // every record ends with a line feed
      if (text[i] == '\n') {
        ++i;
        break;
      }
      if (text[i] != ',') abort();  // text after a closing quote
      ++i;
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  FuzzedDataProvider in(data, size);
  std::vector<Record> written;
  StringWriter out;
  {
    CSVWriter writer(out);
    while (in.remaining_bytes() > 0 && written.size() < 64) {
      Record record;
      const size_t n = in.ConsumeIntegralInRange<size_t>(0, 8);
      for (size_t f = 0; f < n; ++f) record.push_back(in.ConsumeRandomLengthString(1200));
      if (in.ConsumeBool()) {
        writer.Write(record);
      } else {
        for (const std::string& field : record) writer.Field(field);
        writer.EndRecord();
      }
      if (record.size() == 1 && record[0].empty()) record.clear();
      written.push_back(std::move(record));
    }
  }  // the destructor hands over the rest
  if (ReadAll(out.text()) != written) abort();
  return 0;
}

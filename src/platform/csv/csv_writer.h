#ifndef SEDGEWAY_PLATFORM_CSV_CSV_WRITER_H_
#define SEDGEWAY_PLATFORM_CSV_CSV_WRITER_H_

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/io/output.h"

namespace sedgeway {

// Writes comma-separated records, each ended by a single "\n". A field is
// quoted when it contains a comma, a double quote, a CR or an LF, when it
// starts with a Unicode white-space character, or when it is exactly `\.`;
// inside quotes a double quote is doubled and CR/LF stay as they are. An
// empty field is written as nothing, so a record holding one empty field and
// a record holding no fields both come out as an empty line.
//
// Output is collected in a 4096-byte buffer that is handed to `out` whenever
// it fills and on Flush(). Write errors are not reported (Writer has none).
// `out` is not owned and must outlive the CSVWriter.
class CSVWriter {
 public:
  static constexpr size_t kBufferSize = 4096;

  explicit CSVWriter(Writer& out);
  CSVWriter(const CSVWriter&) = delete;
  CSVWriter& operator=(const CSVWriter&) = delete;
  // Hands over whatever is still buffered, as Flush() does.
  ~CSVWriter();

  // Writes one whole record.
  void Write(std::span<const std::string> record);
  void Write(std::span<const std::string_view> record);

  // Builds a record field by field: Field() for each field, then EndRecord().
  void Field(std::string_view field);
  void EndRecord();

  // Hands the buffered bytes to `out`, then flushes `out`.
  void Flush();

 private:
  void Put(std::string_view data);
  void Put(char c);
  void Drain();

  Writer& out_;
  std::array<char, kBufferSize> buffer_;
  size_t used_ = 0;
  bool record_started_ = false;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_CSV_CSV_WRITER_H_

/*
 * Checks the exact bytes CSVWriter produces: which fields get quotes, how records built field by
 * field come out, and when the buffer is handed on. The format tests read the text back from a
 * StringWriter. The buffering test uses a writer that keeps each Write apart, since joined text
 * would hide where one chunk ends.
 */
#include "platform/csv/csv_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sedgeway {
namespace {

// Records every Write as one chunk, and counts flushes.
class ChunkWriter : public Writer {
 public:
  void Write(std::string_view data) override { chunks.emplace_back(data); }
  void Flush() override { ++flushes; }
  std::string Joined() const {
    std::string s;
    for (const std::string& c : chunks) s += c;
    return s;
  }
  std::vector<std::string> chunks;
  int flushes = 0;
};

std::string WriteOne(const std::vector<std::string>& record) {
  StringWriter out;
  CSVWriter w(out);
  w.Write(record);
  // Without this the text would still be empty: a short record stays in the writer's buffer, and
  // the writer is destroyed only after the return value has been made.
  w.Flush();
  return out.text();
}

TEST(CSVWriter, QuotesOnlyWhenNeeded) {
  struct Case {
    std::vector<std::string> record;
    const char* want;
  };
  const Case cases[] = {
      {{"a", "b c", "d"}, "a,b c,d\n"},
      {{"x,y"}, "\"x,y\"\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
      {{"\""}, "\"\"\"\"\n"},
      {{"line1\nline2"}, "\"line1\nline2\"\n"},
      {{"cr\r"}, "\"cr\r\"\n"},
      {{" lead"}, "\" lead\"\n"},
      {{"\tlead"}, "\"\tlead\"\n"},
      {{"\vlead", "\x1flead"}, "\"\vlead\",\x1flead\n"},  // U+001F is not white space
      {{"\xc2\x85nel"}, "\"\xc2\x85nel\"\n"},             // U+0085 is
      {{"\xc2\xa0nbsp"}, "\"\xc2\xa0nbsp\"\n"},           // U+00A0 is white space
      {{"\xe3\x80\x80ideo"}, "\"\xe3\x80\x80ideo\"\n"},   // U+3000 too
      {{"trail "}, "trail \n"},
      {{"\\."}, "\"\\.\"\n"},
      {{"\\.x", "x\\."}, "\\.x,x\\.\n"},
      {{"", "a", ""}, ",a,\n"},
      {{""}, "\n"},
      {{}, "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteOne(c.record), c.want);
}

TEST(CSVWriter, FieldByFieldMatchesWholeRecords) {
  StringWriter out;
  CSVWriter w(out);
  w.Field("1");
  w.Field("2,5");
  w.EndRecord();
  // Ending a record that got no fields writes just the newline, the empty line in the expected
  // text.
  w.EndRecord();
  const std::string_view views[] = {"a", "b"};
  w.Write(views);
  w.Flush();
  EXPECT_EQ(out.text(), "1,\"2,5\"\n\na,b\n");
}

TEST(CSVWriter, BuffersIn4096ByteChunks) {
  // Declared outside the block so that it outlives the writer, whose destructor still writes to
  // it.
  ChunkWriter out;
  {
    CSVWriter w(out);
    const std::string field(1000, 'a');
    for (int i = 0; i < 10; ++i) w.Write(std::vector<std::string>{field});
    // 10 × 1001 bytes: two full buffers handed over, the rest still held.
    ASSERT_EQ(out.chunks.size(), 2u);
    // The fifth record straddles this boundary: four take 4 × 1001 = 4004 bytes, leaving room for
    // 92 of its bytes.
    EXPECT_EQ(out.chunks[0].size(), 4096u);
    EXPECT_EQ(out.chunks[1].size(), 4096u);
    w.Flush();
    // The third chunk holds the remaining 10010 - 8192 = 1818 bytes.
    EXPECT_EQ(out.chunks.size(), 3u);
    EXPECT_EQ(out.flushes, 1);
    w.Write(std::vector<std::string>{"tail"});
  }
  // The destructor hands over what is left.
  EXPECT_EQ(out.chunks.back(), "tail\n");
  std::string want;
  for (int i = 0; i < 10; ++i) want += std::string(1000, 'a') + "\n";
  EXPECT_EQ(out.Joined(), want + "tail\n");
}

}  // namespace
}  // namespace sedgeway

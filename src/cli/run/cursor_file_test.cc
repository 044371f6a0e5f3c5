/*
 * Exercises the cursor text format in memory, then the file handling on disk. The first tests pass
 * text through FormatCursorText and ParseCursorText; the CursorFileTest ones open a CursorFile in
 * a fresh directory, save through it and read the result back as raw text or by a second Open. An
 * open CursorFile holds a lock on its path, so a test ends its scope or assigns an empty one
 * before it opens that path again. Why reduces an error to its reason, which the tables of cases
 * compare.
 */
#include "cli/run/cursor_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "cli/run/cursor_file_test_support.h"
#include "services/config/config.h"

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

// The reason of a cursor error, which its message carries after the path.
std::string Why(const Error& err, const std::string& prefix) {
  // A mismatch is returned as text, so the caller's EXPECT_EQ prints what came instead. A call
  // that succeeded also ends here, as it has no SedgewayError.
  if (err.AsSedgeway() == nullptr) return "not a sedgeway error: " + err.Text();
  const std::string& message = err.AsSedgeway()->message();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  if (message.rfind(prefix, 0) != 0) return "unexpected message: " + message;
  return message.substr(prefix.size());
}

// The pairs are written to the file in this order, which the literal file texts below depend on.
const CursorIdentity kQuery = {{"command", "query"}, {"filter", "status == 404"}, {"start", "1h"}};

// Runs each token through format and parse, with the finished mark off and on. A token that is
// valid UTF-8 without control characters is stored as it is, and the rest are percent-encoded.
// "%41 is not A" stays plain, so its percent sign must not be decoded on the way back.
TEST(CursorTextTest, EveryTokenReadsBackByteForByte) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  const struct {
    std::string token;
    bool plain;  // the first line is the token itself
  } cases[] = {
      {"", true},
      {"sw2-h-1-2-3-4=", true},
      {"50% off, caf\xc3\xa9 \xe2\x82\xac", true},
      {"two\nlines", false},
      {"crlf\r\n", false},
      {"tab\there", false},
      {std::string("nul\0byte", 8), false},
      {"\x7f", false},
      {"bad utf-8 \xff\xc3", false},
      {"%41 is not A", true},
      {every_byte, false},
      {std::string(kMaxCursorTokenBytes, 'a'), true},
      {std::string(kMaxCursorTokenBytes, '\n'), false},
  };
  for (const auto& c : cases) {
    for (const bool finished : {false, true}) {
      CursorState state;
      state.token = c.token;
      state.finished = finished;
      // Identity values are escaped whichever encoding the token uses, so a line break, a percent
      // sign, stray bytes and an empty value must all survive beside a plain token too.
      state.identity = {{"command", "query"}, {"filter", "a\nb % \x01\xff"}, {"end", ""}};
      const std::string text = FormatCursorText(state);
      EXPECT_EQ(text.substr(0, text.find('\n')) == c.token, c.plain) << text.substr(0, 40);
      // The line breaks around the needle make it match a whole line, not a part of some value.
      EXPECT_NE(text.find(c.plain ? "\ntoken-encoding=plain\n" : "\ntoken-encoding=percent\n"),
                std::string::npos);
      CursorState back;
      ASSERT_FALSE(ParseCursorText("f", text, &back)) << text.substr(0, 200);
      // Comparing inside EXPECT_TRUE keeps a failure from printing a token of up to 1048576 bytes.
      EXPECT_TRUE(back.token == c.token) << c.token.substr(0, 40);
      EXPECT_EQ(back.finished, finished);
      EXPECT_FALSE(back.legacy);
      EXPECT_EQ(back.identity, state.identity);
      // The worst case is the token made only of line breaks: each byte becomes three characters,
      // 3 * 1048576 = 3145728, which leaves room for the other lines below the limit of 4194304.
      EXPECT_LE(text.size(), kMaxCursorBytes);
    }
  }
}

TEST(CursorTextTest, TheLayoutIsReadableAndItsLineEndsMayBeWindowsOnes) {
  CursorState state;
  state.token = "tok";
  state.identity = {{"command", "tail"}, {"filter", "x = \"50%\""}};
  const std::string text = FormatCursorText(state);
  // The percent sign in the filter becomes %25 although the token is plain. The equals sign inside
  // the value stays as it is, so reading has to split the line at the first one.
  EXPECT_EQ(text,
            "tok\nsedgeway-cursor=1\ntoken-encoding=plain\ncommand=tail\nfilter=x = \"50%25\"\n"
            "finished=no\n");
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  CursorState back;
  ASSERT_FALSE(ParseCursorText("f", crlf, &back));
  EXPECT_EQ(back.token, "tok");
  EXPECT_EQ(back.identity, state.identity);
}

// Text with at most one line end, and that at its close, is a whole legacy token with no identity
// and no finished mark. A carriage return is dropped only as part of that line end: "abc\r\n"
// gives "abc", but "a\rb\n" is binary data at byte 1, counting from 0.
TEST(CursorTextTest, OneLineIsABareTokenOfAnEarlierRelease) {
  const struct {
    std::string text;
    std::string token;  // when `why` is empty
    std::string why;
  } cases[] = {
      {"", "", ""},
      {"\n", "", ""},
      {"abc", "abc", ""},
      {"abc\n", "abc", ""},
      {"abc\r\n", "abc", ""},
      {"caf\xc3\xa9 token", "caf\xc3\xa9 token", ""},
      {std::string(kMaxCursorTokenBytes, 'a') + "\n", std::string(kMaxCursorTokenBytes, 'a'), ""},
      {std::string("ab\0c", 4), "", "binary data at byte 2"},
      {"a\tb", "", "binary data at byte 1"},
      {"a\rb\n", "", "binary data at byte 1"},
      {"ok\xff", "", "binary data at byte 2"},
      {std::string(kMaxCursorTokenBytes + 1, 'a'), "", "its token is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    CursorState state;
    // A marker to show that a refused text leaves the caller's state alone.
    state.token = "unchanged";
    const Error err = ParseCursorText("f", c.text, &state);
    if (c.why.empty()) {
      EXPECT_FALSE(err) << err.Text();
      EXPECT_EQ(state.token, c.token);
      EXPECT_TRUE(state.legacy);
      EXPECT_TRUE(state.identity.empty());
      EXPECT_FALSE(state.finished);
      continue;
    }
    EXPECT_EQ(Why(err, "invalid cursor file: f: "), c.why);
    EXPECT_EQ(state.token, "unchanged");
  }
}

TEST(CursorTextTest, WhatIsNotACursorIsRefusedWithItsReason) {
  const std::string head = "tok\nsedgeway-cursor=1\n";
  const std::string tail = "token-encoding=plain\nfinished=no\n";
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"a\nb\n", "its second line is not \"sedgeway-cursor=1\""},
      {"\n\n", "its second line is not \"sedgeway-cursor=1\""},
      {"tok\nsedgeway-cursor=2\n" + tail, "format \"2\" is not one this version reads (1)"},
      {head + "no equals sign\n" + tail, "line 3 is not key=value"},
      {head + "=value\n" + tail, "line 3 is not key=value"},
      {head + "filter=50%\n" + tail, "line 3 holds a % that is not followed by two hex digits"},
      {head + "filter=%zz\n" + tail, "line 3 holds a % that is not followed by two hex digits"},
      {head + "filter=a\nfilter=b\n" + tail, "line 4 repeats \"filter\""},
      {head + "sedgeway-cursor=1\n" + tail, "line 3 repeats \"sedgeway-cursor\""},
      {head + "finished=no\n", "no token-encoding line"},
      {head + "token-encoding=plain\n", "no finished line"},
      {head + "token-encoding=plain\nfinished=maybe\n",
       "finished is \"maybe\", not \"yes\" or \"no\""},
      {head + "token-encoding=base64\nfinished=no\n",
       "token encoding \"base64\" is not \"plain\" or \"percent\""},
      {"t\x01k\nsedgeway-cursor=1\n" + tail, "binary data at byte 1 of its plain token"},
      {"t%4\nsedgeway-cursor=1\ntoken-encoding=percent\nfinished=no\n",
       "its token holds a % that is not followed by two hex digits"},
      {std::string(kMaxCursorTokenBytes + 1, 'a') + "\nsedgeway-cursor=1\n" + tail,
       "its token is larger than 1048576 bytes"},
      {std::string(kMaxCursorBytes + 1, '\n'), "larger than 4194304 bytes"},
  };
  // A text can be wrong in several ways, and the reason shows which check came first: 4194305 line
  // breaks are reported as too large, not for their second line.
  for (const auto& c : cases) {
    CursorState state;
    EXPECT_EQ(Why(ParseCursorText("f", c.text, &state), "invalid cursor file: f: "), c.why)
        << c.text.substr(0, 80);
  }
}

TEST_F(CursorFileTest, MissingOrEmptyFileStartsFromTheBeginning) {
  for (const bool exists : {false, true}) {
    const std::string path = Path(exists ? "empty" : "missing");
    if (exists) Write(path, "");
    CursorFile file;
    ASSERT_FALSE(CursorFile::Open(path, kQuery, &file));
    EXPECT_EQ(file.token(), "");
    EXPECT_FALSE(file.finished());
    // Opening wrote nothing but the lock file beside it.
    EXPECT_EQ(fs::exists(path), exists);
    EXPECT_TRUE(fs::exists(path + ".lock"));
    // The lock file counts as an entry: alone it makes 1, with the empty cursor file 2.
    EXPECT_EQ(Entries(), exists ? 2u : 1u);
    // Without this the lock of the first pass would still be in the directory and the second pass
    // would count 3 entries.
    fs::remove(path + ".lock");
  }
}

TEST_F(CursorFileTest, SaveKeepsTokenIdentityAndTheFinishedMark) {
  const std::string path = Path("cursor");
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(path, kQuery, &file));
  // Nothing to keep yet: no file.
  ASSERT_FALSE(file.Save(""));
  EXPECT_FALSE(fs::exists(path));

  ASSERT_FALSE(file.Save("t1"));
  EXPECT_EQ(Read(path),
            "t1\nsedgeway-cursor=1\ntoken-encoding=plain\ncommand=query\nfilter=status == 404\n"
            "start=1h\nfinished=no\n");
  // An empty token never replaces one: the next run would start over.
  ASSERT_FALSE(file.Save(""));
  EXPECT_EQ(file.token(), "t1");
  ASSERT_FALSE(file.Save("line\nbreak"));
  // The finished mark is saved even though the token is empty, and the token saved before it
  // stays. The reopening below shows both.
  ASSERT_FALSE(file.Save("", /*finished=*/true));
  EXPECT_EQ(Entries(), 2u);  // the file and its lock; no temporary file left over
  file = CursorFile();       // lets the lock go

  CursorFile again;
  ASSERT_FALSE(CursorFile::Open(path, kQuery, &again));
  EXPECT_EQ(again.token(), "line\nbreak");
  EXPECT_TRUE(again.finished());
}

TEST_F(CursorFileTest, ARunInSlicesKeepsItsPlaceApartFromItsIdentity) {
  const std::string path = Path("cursor");
  const CursorIdentity plan_at_1 = {{"slices", "1000,61000,121000"}, {"slice", "1"}};
  {
    // The scope releases the lock, so that the same path can be opened again below.
    CursorFile file;
    ASSERT_FALSE(CursorFile::Open(path, kQuery, &file));
    // SaveProgress takes the token together with a place in the plan. Unlike Save, it lets an
    // empty token replace "t1", because that token belonged to slice 0 and the run is now at slice
    // 1.
    ASSERT_FALSE(file.SaveProgress("t1", {{"slices", "1000,61000,121000"}, {"slice", "0"}}, false));
    // The next slice starts from its first page: the empty token is kept.
    ASSERT_FALSE(file.SaveProgress("", plan_at_1, false));
    // The empty first line is the token. The place is written after the identity and before the
    // finished mark.
    EXPECT_EQ(Read(path),
              "\nsedgeway-cursor=1\ntoken-encoding=plain\ncommand=query\nfilter=status == 404\n"
              "start=1h\nslices=1000,61000,121000\nslice=1\nfinished=no\n");
  }
  // The place is no part of what ties the file to its query.
  CursorFile again;
  // The query given here has no slice keys, yet the open succeeds: they are read back as progress
  // and left out of the comparison.
  ASSERT_FALSE(CursorFile::Open(path, kQuery, &again));
  EXPECT_EQ(again.token(), "");
  EXPECT_EQ(again.progress(), plan_at_1);
  EXPECT_FALSE(again.finished());
  // A run that is not cut into slices keeps none.
  ASSERT_FALSE(again.Save("t2"));
  EXPECT_TRUE(again.progress().empty());
}

TEST_F(CursorFileTest, ALegacyFileIsReadAndTakesOnTheQueryWhenSaved) {
  const std::string path = Path("cursor");
  Write(path, "old-token\n");
  {
    CursorFile file;
    // A bare token names no query, so there is nothing to compare and it is accepted.
    ASSERT_FALSE(CursorFile::Open(path, kQuery, &file));
    EXPECT_EQ(file.token(), "old-token");
    EXPECT_EQ(Read(path), "old-token\n");  // untouched until saved
    // Saving the token it already holds must still rewrite the file, since the identity is new to
    // it.
    ASSERT_FALSE(file.Save("old-token"));
  }
  CursorState state;
  ASSERT_FALSE(ParseCursorText("f", Read(path), &state));
  EXPECT_EQ(state.token, "old-token");
  EXPECT_EQ(state.identity, kQuery);
  // Now tied to that query.
  CursorFile other;
  // A key the new run lacks counts as a difference as well, shown as "is none".
  EXPECT_EQ(Why(CursorFile::Open(path, {{"command", "query"}, {"filter", "x"}}, &other),
                "cursor file of another query: " + path + ": "),
            "filter was \"status == 404\", is \"x\"; start was \"1h\", is none");
}

TEST_F(CursorFileTest, ACursorOfAnotherQueryIsRefusedNamingWhatDiffers) {
  const std::string path = Path("cursor");
  {
    CursorFile file;
    ASSERT_FALSE(CursorFile::Open(path, kQuery, &file));
    ASSERT_FALSE(file.Save("t"));
  }
  const std::string before = Read(path);
  // Keys that agree are not mentioned. The differences are joined by semicolons, and a key found
  // on one side only reads "none" on the other.
  const struct {
    CursorIdentity identity;
    std::string why;
  } cases[] = {
      {{{"command", "query"}, {"filter", "status == 500"}, {"start", "1h"}},
       "filter was \"status == 404\", is \"status == 500\""},
      {{{"command", "query"}, {"filter", "status == 404"}, {"start", "7d"}, {"end", "6d"}},
       "start was \"1h\", is \"7d\"; end was none, is \"6d\""},
      {{{"command", "tail"}, {"filter", "status == 404"}},
       "command was \"query\", is \"tail\"; start was \"1h\", is none"},
  };
  for (const auto& c : cases) {
    CursorFile file;
    const Error err = CursorFile::Open(path, c.identity, &file);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 6);
    EXPECT_EQ(Why(err, "cursor file of another query: " + path + ": "), c.why);
  }
  // A refused open must leave the other query's cursor byte for byte as it was.
  EXPECT_EQ(Read(path), before);
}

TEST_F(CursorFileTest, AServerComparesWithoutItsFinalSlash) {
  const CursorIdentity bare = {{"command", "query"}, {"server", "https://a.example"}};
  const CursorIdentity slash = {{"command", "query"}, {"server", "https://a.example/"}};
  // Earlier releases wrote an empty server for a settings file's `server: ''`,
  // which sends to the default server.
  const CursorIdentity empty = {{"command", "query"}, {"server", ""}};
  const CursorIdentity fallback = {{"command", "query"}, {"server", kDefaultServer}};
  // The first of each pair writes the file and the second opens it.
  for (const auto& [written, run] :
       {std::pair(empty, fallback), std::pair(bare, slash), std::pair(slash, bare)}) {
    const std::string path = Path("cursor");
    // Each pair starts without a file, or its first open would be compared with the server the
    // previous pair wrote.
    fs::remove(path);
    {
      CursorFile file;
      ASSERT_FALSE(CursorFile::Open(path, written, &file));
      ASSERT_FALSE(file.Save("t"));
    }
    CursorFile file;
    ASSERT_FALSE(CursorFile::Open(path, run, &file));
    // The saved token shows that the file was accepted and read, not started afresh.
    EXPECT_EQ(file.token(), "t");
  }
  // Another address, or more than the one slash, is another server. The
  // file holds the address with its slash, as the last one written.
  const std::string path = Path("cursor");
  for (const char* other : {"https://b.example", "https://a.example//", "https://a.example/x"}) {
    CursorFile file;
    EXPECT_EQ(Why(CursorFile::Open(path, {{"command", "query"}, {"server", other}}, &file),
                  "cursor file of another query: " + path + ": "),
              std::string("server was \"https://a.example/\", is \"") + other + "\"");
  }
}

TEST_F(CursorFileTest, OneRunAtATime) {
  const std::string path = Path("cursor");
  CursorFile first;
  ASSERT_FALSE(CursorFile::Open(path, kQuery, &first));
  // The lock also keeps out a second CursorFile in the same process.
  CursorFile second;
  EXPECT_EQ(Why(CursorFile::Open(path, kQuery, &second), "cursor file in use: " + path + ": "),
            "another run holds its lock " + path + ".lock");
  // Assigning an empty CursorFile gives up the lock, and the object whose open was refused can be
  // used for the next try.
  first = CursorFile();
  EXPECT_FALSE(CursorFile::Open(path, kQuery, &second));
}

TEST_F(CursorFileTest, TooLargeATokenIsRefusedBeforeAnythingIsWritten) {
  // The limit itself is allowed; one byte more is refused.
  EXPECT_FALSE(CursorFile::CheckToken(std::string(kMaxCursorTokenBytes, 'x')));
  const Error err = CursorFile::CheckToken(std::string(kMaxCursorTokenBytes + 1, 'x'));
  EXPECT_EQ(err.Text(),
            "the service sent a continuation token of 1048577 bytes; a cursor file keeps at most "
            "1048576");
  const std::string path = Path("cursor");
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(path, kQuery, &file));
  // Save applies the same limit with the same message, so a caller that skips CheckToken cannot
  // get such a token into the file.
  EXPECT_EQ(file.Save(std::string(kMaxCursorTokenBytes + 1, 'x')).Text(), err.Text());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace sedgeway

/*
 * Feeds one document to simdjson's DOM and On-Demand parsers and compares the results with known
 * values, so that a badly forwarded function or table shows up as a wrong number, string or error
 * text. The library is loaded first, as both parsers rely on it. Builds with lazy loading also
 * check the errors Probe gives for unusable libraries.
 */
#include "platform/simdjson/lazy_simdjson.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

namespace sedgeway {
namespace {

// A document that takes the parsers through every path that reads one of the
// forwarded symbols: parser allocation, number typing, float parsing (fast
// path, and the slow path for long mantissas and subnormals), escapes, and
// error texts.
constexpr const char* kDocument =
    R"({"int":-42,"big":18446744073709551615,"pi":3.141592653589793,)"
    R"("long":2.22507385850720113605740979670913197593481954635164564e-308,)"
    R"("sub":4.9406564584124654e-324,"exp":1e22,"text":"caf\u00e9 \"x\"\n",)"
    R"("list":[true,false,null,{"k":[]}]})";

TEST(LazySimdjsonTest, ParsesThroughTheLoadedLibrary) {
  // Stops here on a broken installation; the first parse would otherwise end the whole test
  // process.
  ASSERT_TRUE(LoadSimdjson().ok()) << LoadSimdjson().Text();
  simdjson::padded_string json{std::string(kDocument)};

  simdjson::dom::parser dom;
  simdjson::dom::element root;
  ASSERT_EQ(dom.parse(json).get(root), simdjson::SUCCESS);
  EXPECT_EQ(int64_t(root["int"]), -42);
  // 2^64 - 1 does not fit int64_t, so this needs the unsigned path.
  EXPECT_EQ(uint64_t(root["big"]), 18446744073709551615u);
  EXPECT_EQ(std::string_view(root["text"]), "caf\xc3\xa9 \"x\"\n");

  simdjson::ondemand::parser od;
  simdjson::ondemand::document doc;
  ASSERT_EQ(od.iterate(json).get(doc), simdjson::SUCCESS);
  simdjson::ondemand::object obj;
  ASSERT_EQ(doc.get_object().get(obj), simdjson::SUCCESS);
  std::vector<double> numbers;
  std::string text;
  // On-Demand parses as it advances, so each value must be read before the loop moves on.
  for (auto field : obj) {
    std::string_view key;
    ASSERT_EQ(field.unescaped_key().get(key), simdjson::SUCCESS);
    simdjson::ondemand::value v = field.value();
    if (key == "text") {
      std::string_view s;
      ASSERT_EQ(v.get_string().get(s), simdjson::SUCCESS);
      text = s;
    } else if (key == "list") {
      size_t n = 0;
      // Counts top-level elements only: {"k":[]} is one of the four.
      ASSERT_EQ(v.count_elements().get(n), simdjson::SUCCESS);
      EXPECT_EQ(n, 4u);
    } else if (key != "big") {
      auto type = simdjson::ondemand::number_type::floating_point_number;
      ASSERT_EQ(v.get_number_type().get(type), simdjson::SUCCESS) << key;
      // Compares two booleans, so it checks both ways: -42 must be a signed integer, and 1e22 must
      // not, though its value is whole.
      EXPECT_EQ(type == simdjson::ondemand::number_type::signed_integer, key == "int") << key;
      double d = 0;
      ASSERT_EQ(v.get_double().get(d), simdjson::SUCCESS) << key;
      numbers.push_back(d);
    }
  }
  // Exact equality is intended, in document order. The long mantissa lies just below the midpoint
  // of two neighbouring doubles and must round down.
  EXPECT_EQ(numbers, (std::vector<double>{-42, 3.141592653589793, 2.225073858507201e-308,
                                          4.9406564584124654e-324, 1e22}));
  EXPECT_EQ(text, "caf\xc3\xa9 \"x\"\n");

  simdjson::padded_string broken{std::string(R"({"a":1,})")};
  // Parsing again reuses the parser's buffers, so root must not be read after this.
  EXPECT_EQ(dom.parse(broken).error(), simdjson::TAPE_ERROR);
  EXPECT_STREQ(simdjson::error_message(simdjson::TAPE_ERROR),
               "The JSON document has an improper structure: missing or superfluous commas, "
               "braces, missing keys, etc.");
  EXPECT_STREQ(simdjson::error_message(simdjson::SUCCESS), "No error");
}

#ifdef SEDGEWAY_LAZY_SIMDJSON

TEST(LazySimdjsonTest, ReportsALibraryThatCannotBeUsed) {
  using lazy_simdjson_internal::Probe;
  EXPECT_TRUE(Probe(SEDGEWAY_SIMDJSON_LIBRARY).ok());

  struct Case {
    const char* library;
    std::string want;
  };
  const Case cases[] = {
      {"libsedgeway-absent.so.0",
       "cannot load the JSON parser library (simdjson): libsedgeway-absent.so.0: cannot open "
       "shared object file: No such file or directory"},
      {"libm.so.6",
       "cannot load the JSON parser library (simdjson): libm.so.6 has no "
       "simdjson::get_active_implementation()"},
  };
  for (const Case& c : cases) {
    // The first case fails while loading; the second loads but lacks the symbols.
    Error err = Probe(c.library);
    ASSERT_FALSE(err.ok()) << c.library;
    EXPECT_EQ(err.Text(), c.want);
    EXPECT_EQ(err.AsSedgeway(), nullptr);
  }
}

#endif

}  // namespace
}  // namespace sedgeway

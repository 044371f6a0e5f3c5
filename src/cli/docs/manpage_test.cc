#include "cli/docs/manpage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sedgeway {
namespace {

TEST(RoffEscapeTest, KeepsTextLiteral) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"plain words", "plain words"},
      {"--output", "\\-\\-output"},
      {"a\\b", "a\\eb"},
      // A line starting with a dot or a quote would be read as a request.
      {".hidden", "\\&.hidden"},
      {"'quoted", "\\&'quoted"},
      {"one\n.two", "one\n\\&.two"},
      {"mid.dle", "mid.dle"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoffEscape(c.in), c.want) << c.in;
}

// A small program: a persistent option on the root, one subcommand with its
// own options and a description that has an example and a list.
class ManPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Command>("prog", "Does things", "");
    root_->SetVersion("1.2.3");
    root_->AddPersistentStringFlag(&server_, "server", "", "Server address");
    auto fetch = std::make_unique<Command>(
        "fetch [what]", "Fetch something",
        "Fetch gets things,\nwrapped over two lines.\n\n\tprog fetch --count 3\n\n"
        "- first item\n- second item\n\n.dot at the start");
    fetch->AddIntFlag(&count_, "count", "c", 10, "How many (1-100)");
    fetch->AddStringFlag(&mode_, "mode", "", "", "Display mode");
    fetch->SetRun([](Command&, const std::vector<std::string>&) { return Error(); });
    root_->AddCommand(std::move(fetch));
    CompleteCommandTree(root_.get());
    page_ = ManPage(root_.get(), "1.2.3", "2025-01-15");
  }

  // The page text from `heading` up to the next heading of the same level.
  std::string Section(const std::string& heading, const std::string& level) const {
    const size_t start = page_.find(level + " " + heading + "\n");
    if (start == std::string::npos) return "";
    const size_t end = page_.find("\n" + level + " ", start + 1);
    return page_.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

  std::unique_ptr<Command> root_;
  std::string server_, mode_;
  int64_t count_ = 0;
  std::string page_;
};

TEST_F(ManPageTest, TitleNameAndSections) {
  EXPECT_NE(page_.find(".TH PROG 1 \"2025\\-01\\-15\" \"prog 1.2.3\" \"User Commands\"\n"),
            std::string::npos);
  EXPECT_NE(page_.find(".SH NAME\nprog \\- does things\n"), std::string::npos);
  for (const char* s : {".SH SYNOPSIS", ".SH DESCRIPTION", ".SH COMMANDS", ".SH \"GLOBAL OPTIONS\"",
                        ".SH ENVIRONMENT", ".SH FILES", ".SH \"EXIT STATUS\""}) {
    EXPECT_NE(page_.find(std::string("\n") + s + "\n"), std::string::npos) << s;
  }
}

TEST_F(ManPageTest, CommandSubsectionHasUseLineDescriptionAndOwnOptions) {
  const std::string fetch = Section("\"prog fetch\"", ".SS");
  ASSERT_FALSE(fetch.empty()) << page_;
  EXPECT_NE(fetch.find(".B \"prog fetch [what] [flags]\"\n"), std::string::npos) << fetch;
  // Wrapped lines become one paragraph; examples stay verbatim.
  EXPECT_NE(fetch.find(".PP\nFetch gets things, wrapped over two lines.\n"), std::string::npos);
  EXPECT_NE(fetch.find(".EX\nprog fetch \\-\\-count 3\n.EE\n"), std::string::npos);
  EXPECT_NE(fetch.find(".IP \\(bu 2\nfirst item\n"), std::string::npos);
  EXPECT_NE(fetch.find(".IP \\(bu 2\nsecond item\n.PP\n\\&.dot at the start\n"), std::string::npos)
      << fetch;
  // Options as --help shows them: spellings, type, help text and default.
  EXPECT_NE(fetch.find(".TP\n\\fB\\-c\\fR, \\fB\\-\\-count\\fR \\fIint\\fR\n.br\n"
                       "How many (1\\-100) (default 10)\n"),
            std::string::npos)
      << fetch;
  EXPECT_NE(fetch.find(".TP\n\\fB\\-\\-mode\\fR \\fIstring\\fR\n.br\nDisplay mode\n"),
            std::string::npos);
  EXPECT_NE(fetch.find("\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n.br\nhelp for fetch\n"),
            std::string::npos);
  // Inherited options are documented once, under GLOBAL OPTIONS.
  EXPECT_EQ(fetch.find("server"), std::string::npos);
}

TEST_F(ManPageTest, GlobalOptionsAndRootOnlyOptions) {
  const std::string global = Section("\"GLOBAL OPTIONS\"", ".SH");
  EXPECT_NE(global.find("\\fB\\-\\-server\\fR \\fIstring\\fR\n.br\nServer address\n"),
            std::string::npos)
      << global;
  // -h/--help and -v/--version of the root are not inherited.
  const size_t root_only = global.find("without a command");
  ASSERT_NE(root_only, std::string::npos);
  EXPECT_GT(global.find("\\fB\\-v\\fR, \\fB\\-\\-version\\fR"), root_only);
  EXPECT_GT(global.find("\\fB\\-h\\fR, \\fB\\-\\-help\\fR"), root_only);
}

TEST_F(ManPageTest, ParserCommandsAreDocumented) {
  for (const char* path : {"prog help", "prog completion", "prog completion bash",
                           "prog completion zsh", "prog completion fish"}) {
    EXPECT_NE(page_.find(std::string(".SS \"") + path + "\"\n"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace sedgeway

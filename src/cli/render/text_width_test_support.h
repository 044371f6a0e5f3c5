/*
 * Measures each line in terminal columns, not bytes, and reports every line that is too wide,
 * since the expectation does not stop the test. The text must end in a line feed.
 */
#ifndef SEDGEWAY_CLI_RENDER_TEXT_WIDTH_TEST_SUPPORT_H_
#define SEDGEWAY_CLI_RENDER_TEXT_WIDTH_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>

#include "cli/render/text_width.h"

namespace sedgeway {

// Every line of `text` fits in `width` columns.
inline void ExpectFits(const std::string& text, int width) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    EXPECT_LE(DisplayWidth(line), width) << line << "\nin\n" << text;
    start = end + 1;
  }
}

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_TEXT_WIDTH_TEST_SUPPORT_H_

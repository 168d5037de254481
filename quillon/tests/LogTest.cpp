/*
 * Exercises the logger from the filter's decisions, through the text of one finished line, to a
 * macro call that reaches a captured sink. The filter and line tests work on plain values and
 * leave the process-wide settings alone. The last test installs its own configuration and puts the
 * default one back before it ends.
 */
#include "log/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::log {
namespace {

struct FilterCase {
  const char* filter;
  Level level;
  const char* target;
  bool expected;
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

// A record passes when its level number is not above that of the deciding directive. With
// "info,parlet::engine=trace", a Debug (4) record for "parlet::service" matches only the bare
// "info" (3) and is refused.
TEST_P(FilterTest, DecidesByLongestMatchingTarget) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(Filter::parse(c.filter).enabled(c.level, c.target), c.expected)
      << c.filter << " / " << level_name(c.level) << " / " << c.target;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(
        // Default: the program's own targets at info, everything else at warn.
        FilterCase{"parlet=info,warn", Level::Info, "parlet", true},
        FilterCase{"parlet=info,warn", Level::Info, "parlet::service", true},
        FilterCase{"parlet=info,warn", Level::Debug, "parlet::service", false},
        FilterCase{"parlet=info,warn", Level::Info, "quillon::engines::parakeet::model", false},
        FilterCase{"parlet=info,warn", Level::Warn, "quillon::engines::parakeet::model", true},
        FilterCase{"debug", Level::Debug, "quillon::engines::parakeet::engine", true},
        FilterCase{"debug", Level::Trace, "parlet", false},
        FilterCase{"info,parlet::engine=trace", Level::Trace, "parlet::engine", true},
        FilterCase{"info,parlet::engine=trace", Level::Debug, "parlet::service", false},
        FilterCase{"parlet=off", Level::Error, "parlet::service", false},
        // Nothing parses: only errors.
        FilterCase{"=loud,x=y", Level::Error, "parlet", true},
        FilterCase{"=loud,x=y", Level::Warn, "parlet", false},
        FilterCase{"", Level::Warn, "parlet", false},
        FilterCase{"", Level::Error, "anything", true}));

TEST(FilterParse, ReportsEachBadDirective) {
  std::vector<std::string> warnings;
  // "parlet=shout" and "chatty" name no level and "=debug" has no target, which makes three
  // warnings and leaves "info" alone.
  Filter f = Filter::parse("info,parlet=shout,=debug,chatty", &warnings);
  EXPECT_EQ(warnings.size(), 3u);
  ASSERT_EQ(f.directives().size(), 1u);
  EXPECT_EQ(f.directives()[0].level, Level::Info);
}

TEST(LogLine, HasTheFixedHeaderAndIndentsContinuations) {
  // 2026-12-17T10:58:01Z
  EXPECT_EQ(format_line(Level::Info, "parlet", "Model loaded successfully", 1797505081, false),
            "[2026-12-17T10:58:01Z INFO  parlet] Model loaded successfully\n");
  // Time zero pins the epoch. ERROR fills the five-column level field that INFO needs a blank to
  // fill.
  EXPECT_EQ(format_line(Level::Error, "parlet::service", "a\nb", 0, false),
            "[1970-01-01T00:00:00Z ERROR parlet::service] a\n    b\n");
}

TEST(LogWrite, GoesThroughTheFilterToTheSink) {
  std::vector<std::string> lines;
  // The sink holds `lines` by reference, so it must not stay installed once this test returns.
  configure({Filter::parse("parlet=info,warn"), false, [&](std::string_view l) { lines.emplace_back(l); }});
  QLOG_INFO("parlet", "x={}", 1);
  QLOG_DEBUG("parlet", "hidden {}", 2);
  QLOG_INFO("quillon::engines::parakeet::model", "hidden");
  QLOG_WARN("quillon::engines::parakeet::model", "shown");
  configure({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("INFO  parlet] x=1\n"), std::string::npos);
  EXPECT_NE(lines[1].find("WARN  quillon::engines::parakeet::model] shown"), std::string::npos);
}

}  // namespace
}  // namespace quillon::log

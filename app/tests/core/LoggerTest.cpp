/*
 * Checks how log messages are built from printf-like formats and how they reach a system log. A
 * table drives Logger::format through the privacy rules: text and objects are hidden unless marked
 * public, numbers are shown unless marked private, and malformed directives stay as written. Other
 * tests follow messages from Logger into FakeSystemLog, and from JournalSystemLog into a pipe when
 * its journal socket does not exist.
 */
#include "platform/Logger.h"

#include "platform/fake/FakeSystemLog.h"
#include "platform/linux/JournalSystemLog.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace sorvane::platform {
namespace {

struct FormatCase {
  const char* name;
  const char* format;
  // Given as text even for numeric directives, so the table tests visibility and not number
  // formatting.
  std::vector<QString> args;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in place of its raw
// bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class LogFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LogFormatTest, AppliesPrivacyOfEachDirective) {
  const FormatCase& c = GetParam();
  QString out;
  // The length of a braced list is fixed in the source, hence a branch per count. The default
  // branch passes exactly two, so a row with three arguments would lose its last.
  switch (c.args.size()) {
    case 0: out = Logger::format(c.format, {}); break;
    case 1: out = Logger::format(c.format, {c.args[0]}); break;
    default: out = Logger::format(c.format, {c.args[0], c.args[1]}); break;
  }
  EXPECT_EQ(out.toStdString(), std::string(c.expected));
}

// Directives take arguments in order and %% takes none: with the one argument x, "a %{public}s b
// %ld" becomes "a x b <missing>". Row names become test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Directives, LogFormatTest,
    ::testing::Values(
        FormatCase{"public_text", "Failed to write %{public}s: %{public}s", {"a.json", "denied"},
                   "Failed to write a.json: denied"},
        FormatCase{"bare_text_is_private", "Filler removed: %s → %s", {"x", "y"},
                   "Filler removed: <private> → <private>"},
        FormatCase{"object_is_private", "value %@", {"secret"}, "value <private>"},
        FormatCase{"scalars_are_public", "Usage recorded: %lld chars, %lldms", {"12", "-5"},
                   "Usage recorded: 12 chars, -5ms"},
        FormatCase{"explicit_private_scalar", "n=%{private}ld", {"7"}, "n=<private>"},
        FormatCase{"public_long", "Logs exported (%{public}ld bytes)", {"42"}, "Logs exported (42 bytes)"},
        FormatCase{"percent_sign", "100%% done", {}, "100% done"},
        FormatCase{"missing_argument", "a %{public}s b %ld", {"x"}, "a x b <missing>"},
        FormatCase{"unterminated_annotation_kept", "oops %{public", {"x"}, "oops %{public"},
        FormatCase{"trailing_percent_kept", "50%", {}, "50%"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Floating-point values print as printf's %f would: "48000.000000Hz", not "48000Hz".
TEST(Logger, FloatingDirectivesPrintAsPrintfDoes) {
  EXPECT_EQ(Logger::format("Opened input device %{public}s @%fHz/%uch", {"ID=3", 48000.0, 1u}),
            "Opened input device ID=3 @48000.000000Hz/1ch");
  EXPECT_EQ(Logger::format("Selection read timed out (%{public}fs)", {0.2}), "Selection read timed out (0.200000s)");
  EXPECT_EQ(Logger::format("System audio muted (saved volume: %f)", {-1.0}), "System audio muted (saved volume: -1.000000)");
  // Precision and exponent form are honoured: 2.26 with one decimal rounds to 2.3. The private
  // mark hides a floating-point value too.
  EXPECT_EQ(Logger::format("%.1f|%e|%{private}f", {2.26, 1500.0, 3.0}), "2.3|1.500000e+03|<private>");
  EXPECT_EQ(Logger::format("text for %f", {"1.5"}), "text for 1.5") << "an argument given as text stays as it is";
}

TEST(Logger, WritesSubsystemCategoryAndLevel) {
  FakeSystemLog log;
  const Logger logger(QStringLiteral("Diagnostics"), log);
  logger.error("e %{public}s", {"x"});
  logger.info("i");
  logger.debug("d %d", {3});
  const auto records = log.records();
  ASSERT_EQ(records.size(), 3u);
  // Logger supplies the subsystem; the test passes only the category.
  EXPECT_EQ(records[0].subsystem, QStringLiteral("com.sorvane-dictation"));
  EXPECT_EQ(records[0].category, QStringLiteral("Diagnostics"));
  EXPECT_EQ(records[0].level, LogLevel::Error);
  EXPECT_EQ(records[0].message, QStringLiteral("e x"));
  EXPECT_EQ(records[1].level, LogLevel::Info);
  EXPECT_EQ(records[2].level, LogLevel::Debug);
  EXPECT_EQ(records[2].message, QStringLiteral("d 3"));
}

TEST(JournalSystemLog, WithoutJournaldWritesOneWholeLinePerMessage) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    // The journal is asked for but the socket path does not exist, so the lines must go to the
    // given descriptor, the write end of the pipe.
    JournalSystemLog log("sorvane-test", /*useJournal=*/true, fds[1], "/nonexistent/journal/socket");
    log.write(LogLevel::Error, QStringLiteral("com.sorvane-dictation"), QStringLiteral("JSONFileStore"),
              QStringLiteral("Failed to write a.json: <private>"));
    log.write(LogLevel::Info, QStringLiteral("com.sorvane-dictation"), QStringLiteral("Diagnostics"),
              QStringLiteral("Crash handler installed"));
  }
  // Must be closed before reading, or read() would wait for more data instead of returning 0. The
  // two short messages fit into the pipe, so writing them before anyone reads does not block.
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fds[0]);
  // Matching from the level letter to the newline leaves the start of the line open, yet fails if
  // a message is split or not terminated.
  EXPECT_NE(text.find(" E [com.sorvane-dictation:JSONFileStore] Failed to write a.json: <private>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" I [com.sorvane-dictation:Diagnostics] Crash handler installed\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace sorvane::platform

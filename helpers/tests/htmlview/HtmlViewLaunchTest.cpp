// Starting installed applications by desktop-file ID with the page's parameter text, against real desktop entries in
// private XDG folders whose program records its arguments.
#include "HalvoHtmlView/DesktopEntryLauncher.h"
#include "HalvoHtmlView/HalvoHtmlViewCommon.h"
#include "htmlview/DesktopLaunchEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace halvo {
namespace {

// One set of folders for the whole program: GIO reads them once.
test::DesktopLaunchEnvironment& environment() {
  // Built on first use and kept until the process ends. Since the folders are read once, every
  // entry a test needs has to be added in this block; one added later might not be found.
  static test::DesktopLaunchEnvironment* env = [] {
    auto* e = new test::DesktopLaunchEnvironment;
    e->addEntry("x.y", "@RECORD@");
    // The code stands before a fixed argument, which shows that parameters go in its place and not
    // simply to the end.
    e->addEntry("url.codes", "@RECORD@ %U --tail");
    e->addEntry("field.codes", "@RECORD@ %i 100%% \"%c\" %u");
    e->addEntry("no-icon", "@RECORD@ %i %F", "");
    // The quote is never closed, so this command line cannot be split into arguments and the entry
    // has to be refused.
    e->addEntry("bad.quote", "@RECORD@ \"open");
    // Its command is only built by a test and not started, so it needs no recorder.
    e->addEntry("with.icon", "/bin/true %i --x", "Icon=halvo-icon\n");
    return e;
  }();
  return *env;
}

class Launch : public testing::Test {
 protected:
  // Puts the folders in place before the first lookup, also for tests that do not call
  // environment() first.
  static void SetUpTestSuite() { environment(); }
};

// The recorded list is what the program receives once field codes are replaced, without the
// program itself.
struct LaunchCase {
  const char* id;
  const char* params;
  QStringList recorded;
};

class Starts : public Launch, public testing::WithParamInterface<LaunchCase> {};

TEST_P(Starts, RecordsExactlyTheArguments) {
  const LaunchCase& c = GetParam();
  const QString record = environment().recordFile(c.id);
  // Several cases share the entry x.y, and the record of the previous one would answer the wait.
  QFile::remove(record);
  ASSERT_TRUE(HalvoHtmlViewCommon::startupApplicationParamJson(c.id, QString::fromUtf8(c.params)));
  const auto recorded = test::DesktopLaunchEnvironment::waitForRecord(record, c.recorded.size());
  // A start without arguments still has to leave a record: an empty list is expected there, not a
  // missing one.
  ASSERT_TRUE(recorded) << "nothing recorded for " << c.id;
  EXPECT_EQ(*recorded, c.recorded);
}

// Empty text and an empty array both start the program without arguments. "$(true)" and "%U"
// inside a parameter have to arrive unchanged, so neither a shell nor a second round of field
// codes may touch them, and an empty string stays an argument of its own. For url.codes, "p q" and
// "r" replace %U and --tail follows.
INSTANTIATE_TEST_SUITE_P(
    Entries, Starts,
    testing::Values(LaunchCase{"x.y", R"(["--a","b"])", {"--a", "b"}}, LaunchCase{"x.y", "", {}},
                    LaunchCase{"x.y", "[]", {}},
                    LaunchCase{"x.y", R"x(["a b", "$(true)", "%U", ""])x", {"a b", "$(true)", "%U", ""}},
                    LaunchCase{"url.codes", R"(["p q","r"])", {"p q", "r", "--tail"}},
                    LaunchCase{"field.codes", R"(["u"])", {"100%", "Recorder field.codes", "u"}},
                    LaunchCase{"no-icon", R"(["f"])", {"f"}}));

struct RefusalCase {
  const char* id;
  const char* params;
};

class Refuses : public Launch, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refuses, StartsNothing) {
  const RefusalCase& c = GetParam();
  // x.y is the entry that the IDs with a path or a suffix would reach if they were taken as file
  // names.
  const QString record = environment().recordFile("x.y");
  QFile::remove(record);
  EXPECT_FALSE(HalvoHtmlViewCommon::startupApplicationParamJson(c.id, QString::fromUtf8(c.params)));
  // Every refusal happens before a program is started, so nothing can appear later.
  EXPECT_FALSE(QFile::exists(record));
}

// The text has to be an array made of strings alone: one number in it refuses the whole start, and
// so does null, although empty text is accepted. An ID has to be the bare name, without folders or
// the .desktop ending.
INSTANTIATE_TEST_SUITE_P(Inputs, Refuses,
                         testing::Values(RefusalCase{"x.y", "not json"}, RefusalCase{"x.y", R"({"a": "b"})"},
                                         RefusalCase{"x.y", R"(["a", 1])"}, RefusalCase{"x.y", "\"a\""},
                                         RefusalCase{"x.y", "null"}, RefusalCase{"", "[]"},
                                         RefusalCase{"not.installed", "[]"}, RefusalCase{"../x.y", "[]"},
                                         RefusalCase{"data/applications/x.y", "[]"}, RefusalCase{"x.y.desktop", "[]"},
                                         RefusalCase{"bad.quote", "[]"}));

TEST_F(Launch, AppPathIsTheDesktopFileOfAnInstalledEntry) {
  EXPECT_EQ(HalvoHtmlViewCommon::copyAppPathForBundleIdentifier("x.y"),
            environment().path("data/applications/x.y.desktop"));
  EXPECT_FALSE(HalvoHtmlViewCommon::copyAppPathForBundleIdentifier("not.installed"));
  // Seen from the applications folder this path leads back to an existing entry, so it is the form
  // of the ID that must be turned down.
  EXPECT_FALSE(HalvoHtmlViewCommon::copyAppPathForBundleIdentifier("../applications/x.y"));
}

TEST_F(Launch, IconFieldCodeBecomesTheIconOption) {
  const auto entry = DesktopEntryLauncher::find("with.icon");
  ASSERT_TRUE(entry);
  // %i turns into two arguments, the option and the icon's name. No code in the command takes
  // parameters, so "p" goes to the very end, behind --x.
  const auto command = DesktopEntryLauncher::commandLine(*entry, {"p"});
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, (QStringList{"/bin/true", "--icon", "halvo-icon", "--x", "p"}));
}

}  // namespace
}  // namespace halvo

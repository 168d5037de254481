/*
 * Deletes filler words with one combined regular expression, then repairs commas and spacing with
 * a fixed list of rules. removeFillers() picks the word list, compiles the alternation anew for
 * each call, and passes the result through cleanupRules() in order, using replaceAll() for both
 * stages. An ICU failure in a step leaves the text as it stood before that step, so the caller
 * gets a text instead of an error.
 */
#include "src/core/TextPostProcessor.h"

#include "src/core/BuiltInFillerWords.h"
#include "src/core/TextLimits.h"
#include "src/core/UnicodeText.h"

#include <unicode/regex.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace sorvane {

namespace {

struct CleanupRule {
  std::unique_ptr<icu::RegexPattern> pattern;
  icu::UnicodeString replacement;
};

const std::vector<CleanupRule>& cleanupRules() {
  static const std::vector<CleanupRule> rules = [] {
    // With えーと and あの as fillers, "えーと、今日は、あの、晴れ。" is first cut to "、今日は、、晴れ。"; the first rule
    // joins the double comma and the fourth drops the leading one, giving "今日は、晴れ。".
    const std::pair<const char16_t*, const char16_t*> table[] = {
        {u"[、,]{2,}", u"、"},
        {u"[、,]+(?=[。．.！!？?])", u""},
        {u"[ \\t　]{2,}", u" "},
        {u"^[、,\\s]+", u""},
        {u"[、,\\s]+$", u""},
    };
    std::vector<CleanupRule> compiled;
    for (const auto& [pattern, replacement] : table) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError;
      std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
      if (U_FAILURE(status) || !p) continue;  // left out; the others keep their order
      compiled.push_back({std::move(p), icu::UnicodeString(replacement)});
    }
    return compiled;
  }();
  return rules;
}

// A word as a regular-expression literal. ASCII punctuation, symbols and space get a backslash (always a literal
// escape in ICU); letters, digits and non-ASCII characters stand for themselves.
QString escapedPattern(const QString& word) {
  QString out;
  out.reserve(word.size() * 2);
  for (const QChar c : word) {
    const char16_t u = c.unicode();
    const bool asciiPunct = (u >= 0x20 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
                            (u >= 0x7B && u <= 0x7E);
    // Without the backslash a word such as "a.b" would also match "axb", and a "|" would split the
    // word into two alternatives.
    if (asciiPunct) out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

// Replaces every match of `pattern` in `text`; on an ICU failure the text is returned as it was.
icu::UnicodeString replaceAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& replacement) {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to the text and the pattern without copying them, so both must outlive it.
  // Each call makes its own matcher, which lets threads share a compiled pattern.
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status) || !matcher) return text;
  icu::UnicodeString out = matcher->replaceAll(replacement, status);
  return U_FAILURE(status) ? text : out;
}

}  // namespace

const QStringList& TextPostProcessor::builtInFillerWords() {
  static const QStringList words = sorvane::builtInFillerWords();
  return words;
}

int TextPostProcessor::cleanupRuleCount() { return static_cast<int>(cleanupRules().size()); }

TextPostProcessor::TextPostProcessor(platform::Logger logger) : logger_(std::move(logger)) {}

QString TextPostProcessor::removeFillers(const QString& text, const std::optional<QStringList>& customWords) const {
  if (text.isEmpty()) return text;

  const QStringList& source = customWords ? *customWords : builtInFillerWords();
  struct Word {
    QString text;
    int64_t length;
  };
  std::vector<Word> words;
  for (const QString& word : source) {
    // The trimmed form serves only this test; a word is matched as stored, outer spaces included.
    // A word of spaces alone would otherwise delete ordinary spacing.
    if (trimmedWhitespace(word).isEmpty()) continue;
    words.push_back({word, graphemeCount(word)});
  }
  if (words.empty()) return text;
  // ICU takes the first alternative that matches, not the longest. With あの ahead of あのー, the
  // latter would leave its ー behind. The stable sort keeps list order among equal lengths.
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.length > b.length; });

  QStringList alternatives;
  for (const Word& word : words) alternatives << escapedPattern(word.text);
  const QString fillerPattern = QStringLiteral("(?:") + alternatives.join(QLatin1Char('|')) + QLatin1Char(')');
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(text::toIcu(fillerPattern), 0, parseError, status));
  if (U_FAILURE(status) || !pattern) return text;

  const icu::UnicodeString input = text::toIcu(text);
  icu::UnicodeString current = replaceAll(*pattern, input, icu::UnicodeString());
  // Returns before the clean-up, so a text without fillers keeps its own double commas and outer
  // spaces.
  if (current == input) return text;

  for (const CleanupRule& rule : cleanupRules()) current = replaceAll(*rule.pattern, current, rule.replacement);

  const QString result = text::fromIcu(current);
  if (result != text) logger_.info("Filler removed: %s → %s", {text, result});
  return result;
}

}  // namespace sorvane

#pragma once
// The two files through which the update prompt (HalvoView.app) answers the update check client:
//   /tmp/halvoview-out   "10" when the user chose to update, "2" when the user declined
//   /tmp/halvoview-err   an error text for the caller (the prompt writes none)
// UTF-8 text without a line end. Reading deletes the file, so an answer is read once. Both go through
// HandOverText: another user's file, a link or a group-writable file under these names counts as missing.

#include "Common/HalvoError.h"

#include <QString>

namespace halvo {

class HalvoViewOutputFile {
 public:
  static inline const QString kOutputPath = QStringLiteral("/tmp/halvoview-out");
  static inline const QString kErrorPath = QStringLiteral("/tmp/halvoview-err");

  // Writes the text atomically; a failure is logged ("Failed write file.") and returned.
  static HalvoExpected<void> saveFile(const QString& path, const QString& text);
  // The file's text, then the file is deleted. Missing: the empty text ("File not found." logged). Unreadable or
  // not UTF-8: a null text ("Failed load file." logged), and the file is deleted all the same.
  static QString loadFile(const QString& path);

  static HalvoExpected<void> saveOutputFile(const QString& text) { return saveFile(kOutputPath, text); }
  static QString loadOutputFile() { return loadFile(kOutputPath); }
  static HalvoExpected<void> saveErrorFile(const QString& text) { return saveFile(kErrorPath, text); }
  static QString loadErrorFile() { return loadFile(kErrorPath); }

  // Deletes both answer files when they are this user's (see HandOverText::remove).
  static void removeAnswerFiles();
};

}  // namespace halvo

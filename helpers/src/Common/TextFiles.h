#pragma once
// What the suite's small UTF-8 text files promise, whatever rules their storage keeps: HalvoCommon's files (any
// path, plain files) and HandOverText's (the hand-over names, HandOverFile's rules) both run these operations.
//
//   save    writes the text as UTF-8, atomically (a temporary file renamed onto the path);
//   load    the text; a missing file is no error and gives the empty text ("File not found." logged); bytes that are
//           not UTF-8 are an error; with `deletingFlag` the file is deleted afterwards, also when reading it failed;
//   remove  a missing file is no error ("File not found." logged).
// A failure is written to the system log as "Error <operation>: errorDomain=<domain>, errorCode=<code>".
//
// `Files` is the storage: static write(path, bytes), read(path, deleteAfterRead) giving the bytes or no value for
// no file, exists(path) and remove(path), each returning a HalvoExpected.

#include "Common/HalvoException.h"
#include "Common/HalvoText.h"

#include "HalvoLog/HalvoLog.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace halvo::TextFiles {

// The text of a file's bytes; bytes that are not UTF-8 are an error (code 7).
inline HalvoExpected<QString> decode(const QByteArray& bytes) {
  std::optional<QString> text = HalvoText::strictUtf8(bytes);
  if (!text) return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("File is not UTF-8 text.")));
  return text->isNull() ? QStringLiteral("") : std::move(*text);
}

// `result` unchanged, after writing its error, if it has one, in the operation's form.
template <class T>
HalvoExpected<T> logged(const QString& operation, HalvoExpected<T> result) {
  if (!result) {
    HLogSystem(QStringLiteral("Error %1: errorDomain=%2, errorCode=%3")
                   .arg(operation, result.error().domain())
                   .arg(result.error().code()));
  }
  return result;
}

template <class Files>
HalvoExpected<void> save(const QString& path, const QString& text) {
  return logged(QStringLiteral("saveFile"), HalvoException::guard(HalvoException::LogStyle::Bare, [&] {
                  return Files::write(path, text.toUtf8());
                }));
}

template <class Files>
HalvoExpected<QString> load(const QString& path, bool deletingFlag) {
  HLogInfo(QStringLiteral("filePath=%1,deletingFlag=%2").arg(path, QString::number(deletingFlag ? 1 : 0)));
  return logged(QStringLiteral("loadFile"),
                HalvoException::guard(HalvoException::LogStyle::Bare, [&]() -> HalvoExpected<QString> {
                  const auto bytes = Files::read(path, deletingFlag);
                  if (!bytes) return fail(bytes.error());
                  if (!*bytes) {
                    HLogSystem("File not found.");
                    return QStringLiteral("");
                  }
                  return decode(**bytes);
                }));
}

template <class Files>
HalvoExpected<void> remove(const QString& path) {
  return logged(QStringLiteral("deleteFile"),
                HalvoException::guard(HalvoException::LogStyle::Bare, [&]() -> HalvoExpected<void> {
                  if (!Files::exists(path)) {
                    HLogSystem("File not found.");
                    return {};
                  }
                  return Files::remove(path);
                }));
}

}  // namespace halvo::TextFiles

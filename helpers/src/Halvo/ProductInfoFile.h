#pragma once
// The product's identity, read from "ProductInfo.plist": a property list (XML or binary) whose root dictionary
// holds the texts Suite, ProductCode and DisplayVersion. A missing key, or a value that is not a text, leaves its
// property empty; values are otherwise taken as they are.
//
//   ProductInfoFile info;
//   if (auto loaded = info.loadFileFromBundle(); loaded) query(info.productCode(), info.displayVersion(), ...);
//
// Errors (each also written to the system log):
//   no file at the path                 HalvoErrorDomain 7 "Error not found"
//   the file cannot be read             HalvoErrorDomain 7 "Error empty data"
//   not a property list                 PropertyListErrorDomain 3840
//   the root is not a dictionary        NSExceptionDomain 1 (the converted exception)

#include "Common/HalvoError.h"

#include <QString>

namespace halvo {

class ProductInfoFile {
 public:
  static inline const QString kFileName = QStringLiteral("ProductInfo.plist");

  // From the folder that holds the running program's bundle.
  HalvoExpected<void> loadFileFromBundle();
  // From HalvoCommon::getExecutableDirectoryPath().
  HalvoExpected<void> loadFile();
  // From the file at `path`. On failure the values of the last successful load stay.
  HalvoExpected<void> loadProc(const QString& path);

  const QString& suite() const { return suite_; }
  const QString& productCode() const { return productCode_; }
  const QString& displayVersion() const { return displayVersion_; }
  void setSuite(const QString& value) { suite_ = value; }
  void setProductCode(const QString& value) { productCode_ = value; }
  void setDisplayVersion(const QString& value) { displayVersion_ = value; }

 private:
  QString suite_;
  QString productCode_;
  QString displayVersion_;
};

}  // namespace halvo

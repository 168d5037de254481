#pragma once
// The application's Unicode helpers over ICU, used by every text rule: conversion between QString and ICU strings,
// grapheme clusters, and the normalisation forms.
// Thread-safety: pure functions; any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <unicode/unistr.h>

#include <cstdint>

namespace sorvane::text {

icu::UnicodeString toIcu(QStringView text);
QString fromIcu(const icu::UnicodeString& text);

// The extended grapheme clusters of `text`, in order; joined they give `text` back. Without ICU's break data
// every code point stands alone.
QStringList graphemeClusters(const QString& text);
int64_t graphemeCount(const QString& text);
// The code units of the first grapheme cluster of `text` (0 for an empty text).
qsizetype firstGraphemeLength(QStringView text);

// Normalisation forms. ICU fails only on input it cannot process; the text is then returned unchanged.
QString nfc(const QString& text);
QString nfd(const QString& text);
QString nfkc(const QString& text);

// The canonical decomposition (NFD) of `text`: canonically equivalent texts have equal forms.
inline QString canonicalForm(const QString& text) { return nfd(text); }

// Order of texts under canonical equivalence: compares the NFC forms by code point.
int compareCanonical(const QString& a, const QString& b);

}  // namespace sorvane::text

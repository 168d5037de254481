#pragma once
// Small Unicode helpers over ICU shared by the text rules: conversion between QString and ICU strings, grapheme-cluster
// segmentation and canonical (NFD) forms.
// Thread-safety: pure functions; any thread.

#include <QString>
#include <QStringList>

#include <unicode/unistr.h>

namespace sorvane::text {

icu::UnicodeString toIcu(const QString& text);
QString fromIcu(const icu::UnicodeString& text);

// The extended grapheme clusters of `text`, in order; joined they give `text` back.
QStringList graphemeClusters(const QString& text);

// The canonical decomposition (NFD) of `text`: canonically equivalent texts have equal forms.
QString canonicalForm(const QString& text);

// Order of texts under canonical equivalence: compares the NFC forms by code point.
int compareCanonical(const QString& a, const QString& b);

}  // namespace sorvane::text

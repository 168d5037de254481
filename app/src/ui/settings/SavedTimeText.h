#pragma once
// The saved typing time as the Usage tab shows it: "%lldm %llds" below an hour, "%lldh %lldm %llds" below a day,
// "%lldd %lldh %lldm" below 30 days, else "%lldmo %lldd %lldh" (a month is 30 days). Units below the three shown
// are dropped, not rounded.
//
//   formatSavedTime(3725)      // "1h 2m 5s"
//
// Negative input and NaN give 0; +infinity and anything from 2^63 seconds on give the largest 64-bit count. Pure.

#include <QString>

namespace sorvane {

QString formatSavedTime(double seconds);

}  // namespace sorvane

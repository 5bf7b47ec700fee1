// The context settings that an application sets and inquires at Z_CONTEXT, each declared once in
// one table (settings/setting_table.cpp): its control type (the zorkel.h constant where zorkel.h
// names one), its role, the member of CGeoSearchSettings that holds it (its value type follows
// from the member), the default that Z_DEFAULT restores, the values a control accepts and what a
// change does to the context. The settings part reads, stores, checks and starts its members from
// the rows (CGeoSearchSettings::ReadSetting, WriteSetting, Accepts, DefaultOf); the context's
// exchange applies the effect.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/sentinel_values.h"

class CGeoSearchSettings;

// The values a control accepts besides Z_DEFAULT.
enum class CSettingAccepts : std::uint8_t {
  kOnOff,               // the switch's on and off values
  kOffOrOnInGeneral,    // off, or on in search mode 1 only
  kInterval,            // low <= v <= high
  kIntervalOrAuto,      // the interval, or Z_AUTO
  kAbove,               // v > low
  kAtLeast,             // v >= low
  kAtLeastOrDisable,    // v >= low, or Z_DISABLE
  kListed,              // one of the listed values
  kOddWidthOrAuto,      // an odd width 3 to 31 (2 < v < 32 with an odd integer part), or Z_AUTO
  kIntervalInGeneral,   // the interval in search mode 1, else the interval's high end only
};

// How a value reaches its member beyond a plain store of the member's type.
enum class CSettingStore : std::uint8_t {
  kPlain,
  kSpeed,          // stored through SetSpeed (the working levels and scale follow)
  kBothCopies,     // the user's and the working copy of a range flag
  kAngleRange,     // both copies; a controlled context then takes search mode 3 (on) or 2 (off)
  kAutoAsZero,     // Z_AUTO is stored as 0, and 0 reads back as Z_AUTO
  kTableSharing,   // reads as the search uses it (off in search mode 2)
  kActiveEdgels,   // the share of the edgels kept: the limit switch and the removed fraction
};

// What a change does to the context besides storing the value: a new modification stamp, with a
// reset of the preprocessing; for Z_ACTIVE_EDGELS only when it leaves 100 from the unlimited state.
enum class CSettingEffect : std::uint8_t { kStamp, kStampReset, kActiveEdgels };

struct CSettingSpec {
  std::int64_t type = 0;
  const char* role = "";
  // The member that holds the setting: exactly one is set. A switch's member holds 1 for on.
  std::uint8_t CGeoSearchSettings::*flag = nullptr;
  std::int64_t CGeoSearchSettings::*integer = nullptr;
  std::uint64_t CGeoSearchSettings::*natural = nullptr;
  double CGeoSearchSettings::*real = nullptr;
  // The working copy of a range flag (kBothCopies, kAngleRange).
  std::uint8_t CGeoSearchSettings::*workingCopy = nullptr;
  double defaultValue = 0.0;
  // The default in search modes 2 and 3, where it differs (Z_SEARCH_ANGLE_RANGE).
  double controlledDefault = 0.0;
  bool defaultByMode = false;
  CSettingAccepts accepts = CSettingAccepts::kOnOff;
  double low = 0.0;
  double high = 0.0;
  // The accepted values of kListed (listedCount of them).
  double listed[4] = {0.0, 0.0, 0.0, 0.0};
  int listedCount = 0;
  // A switch's on and off values.
  double onValue = kEnableValue;
  double offValue = kDisableValue;
  CSettingStore rule = CSettingStore::kPlain;
  CSettingEffect effect = CSettingEffect::kStampReset;
  // Whether a new settings part starts the member at the default (a plain store of it); the others
  // start from the host switches or from values of their own.
  bool startsAtDefault = true;
};

// Every row, in control-type order.
std::span<const CSettingSpec> SettingTable() noexcept;
// The row of a control type; null for a type that is not a table setting.
const CSettingSpec* FindSetting(std::int64_t type) noexcept;

// Regional settings: the measurement unit and the short date from the
// registry, the number, date and time formats from win.ini "Intl".
#include <cstring>
#include <mutex>

#include "options/defaults.h"
#include "options/optiondata.h"
#include "options/optiontable.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace zqk::options {
namespace {

using layout::RegionalFormats;
namespace reg = platform;

constexpr uint32_t kInchMargin = 1440;   // twips in an inch
constexpr uint32_t kMetricMargin = 1418; // twips in 2.5 cm
constexpr uint32_t kMeasureInches = 0x1;
constexpr uint32_t kTwelveHourClock = 0x2;

RegionalFormats loadFormats(const UTOptionData& d) { return load<RegionalFormats>(d, fieldOffset(UTOPT_FORMATS)); }
void storeFormats(UTOptionData& d, const RegionalFormats& f) { store(d, fieldOffset(UTOPT_FORMATS), f); }

// "iMeasure": its first character's low bit ("1" inches, "0" metric); a
// value that cannot be read counts as inches and sets the whole flags word
// to 1 afterwards.
void applyMeasure(UTOptionData& d, reg::HKEY key) {
  char text[4] = {};
  uint32_t size = sizeof text;
  bool read = reg::regQueryValueEx(key, "iMeasure", nullptr, reinterpret_cast<uint8_t*>(text), &size) ==
              reg::kRegSuccess;
  uint32_t measure = read ? static_cast<uint32_t>(text[0] & 1) : 1;
  constexpr uint32_t flagsAt = fieldOffset(UTOPT_REGIONALFLAGS);
  uint32_t flags = load<uint32_t>(d, flagsAt);
  if ((flags & kMeasureInches) != measure) {
    store<uint32_t>(d, flagsAt, measure ? flags | kMeasureInches : flags & ~kMeasureInches);
    uint32_t margin = measure ? kInchMargin : kMetricMargin;
    for (uint32_t side = 0; side < 4; ++side) store<uint32_t>(d, fieldOffset(UTOPT_MARGINS) + 4 * side, margin);
    (void)markSetHere(d, UTOPT_REGIONALFLAGS);
    (void)markSetHere(d, UTOPT_MARGINS);
  }
  if (!read) store<uint32_t>(d, flagsAt, 1);
}

// "sShortDate": the letters of the short-date picture give the year digits,
// the month and day letters and the style.
void applyShortDate(UTOptionData& d, reg::HKEY key) {
  char text[11] = {};
  uint32_t size = sizeof text;
  RegionalFormats f = loadFormats(d);
  if (reg::regQueryValueEx(key, "sShortDate", nullptr, reinterpret_cast<uint8_t*>(text), &size) !=
      reg::kRegSuccess) {
    f.yearDigits = 4;
    f.monthLetters = 1;
    f.dayLetters = 1;
    f.shortDateStyle = 0;
    storeFormats(d, f);
    return;
  }
  uint16_t year = 0, month = 0, day = 0;
  for (uint32_t i = 0; i < size && i < sizeof text && text[i]; ++i) {
    switch (text[i]) {
      case 'y': case 'Y': ++year; break;
      case 'M': case 'm': ++month; break;
      case 'd': case 'D': ++day; break;
      default: break;
    }
  }
  bool twoDigits = year == 2;
  f.yearDigits = twoDigits ? 2 : 4;
  f.shortDateStyle = twoDigits ? 5 : 6;
  f.monthLetters = month;
  f.dayLetters = day;
  storeFormats(d, f);
  (void)markSetHere(d, UTOPT_FORMATS);
}

// ---- win.ini "Intl" ----

// The first character of a text value (a 2-byte buffer keeps only it).
char firstCharacter(const char* key, const char* def) {
  char text[2] = {};
  platform::getProfileString("Intl", key, def, text, sizeof text);
  return text[0];
}

// An AM or PM designator of at most 3 units and its length in bytes.
void designator(const char16_t* key, const char16_t* def, char16_t (&field)[4], uint32_t* bytes) {
  char16_t text[4] = {};
  uint32_t units = platform::getProfileStringW(u"Intl", key, def, text, 4);
  std::memcpy(field, text, sizeof field);
  *bytes = units * 2;
}

struct DynamicCache {
  std::mutex m;
  bool computed = false;
  uint32_t flags = 0;
  RegionalFormats formats{};
};

DynamicCache& dynamicCache() {
  static DynamicCache c;
  return c;
}

void computeDynamicOptions(UTOptionData& d, DynamicCache& c) {
  uint32_t flags = 0;
  if (platform::getProfileInt("Intl", "iMeasure", 1) == 1) flags |= kMeasureInches;
  if (platform::getProfileInt("Intl", "iTime", 0) == 0) flags |= kTwelveHourClock;
  store<uint32_t>(d, fieldOffset(UTOPT_REGIONALFLAGS), flags);
  (void)markSetHere(d, UTOPT_REGIONALFLAGS);

  RegionalFormats f = loadFormats(d);
  f.decimalSeparator = firstCharacter("sDecimal", ".");
  f.thousandsSeparator = firstCharacter("sThousand", ",");
  f.dateSeparator = firstCharacter("sDate", "//");
  f.timeSeparator = firstCharacter("sTime", ":");
  platform::getProfileString("Intl", "sCurrency", "$", f.currency, sizeof f.currency);
  bool twelveHour = flags & kTwelveHourClock;
  designator(u"s1159", twelveHour ? u"AM" : u"", f.am, &f.amBytes);
  designator(u"s2359", twelveHour ? u"PM" : u"", f.pm, &f.pmBytes);
  // Position codes of the currency symbol, by "iCurrency".
  switch (platform::getProfileInt("Intl", "iCurrency", 0)) {
    case 0: f.currencyPosition = 1; break;
    case 1: f.currencyPosition = 0; break;
    case 2: f.currencyPosition = 3; break;
    case 3: f.currencyPosition = 2; break;
    default: break;
  }
  uint32_t dateOrder = platform::getProfileInt("Intl", "iDate", 0);
  if (dateOrder <= 2) f.dateOrder = static_cast<uint16_t>(dateOrder);
  storeFormats(d, f);
  (void)markSetHere(d, UTOPT_FORMATS);

  c.flags = flags;
  c.formats = f;
  c.computed = true;
}

}  // namespace

void applyRegionalRegistry(UTOptionData& d) {
  reg::HKEY key = nullptr;
  if (reg::regOpenKeyEx(reg::hkeyCurrentUser(), "Control Panel\\International", reg::kKeyRead, &key) !=
      reg::kRegSuccess)
    return;
  applyMeasure(d, key);
  applyShortDate(d, key);
  (void)reg::regCloseKey(key);
}

void applyDynamicOptions(UTOptionData& d) {
  DynamicCache& c = dynamicCache();
  std::lock_guard<std::mutex> lock(c.m);
  if (!c.computed) {
    computeDynamicOptions(d, c);
    return;
  }
  store<uint32_t>(d, fieldOffset(UTOPT_REGIONALFLAGS), c.flags);
  storeFormats(d, c.formats);
}

void forgetDynamicOptions() {
  DynamicCache& c = dynamicCache();
  std::lock_guard<std::mutex> lock(c.m);
  c.computed = false;
}

}  // namespace zqk::options

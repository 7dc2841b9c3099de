// A localisation library for the option tests: day names (strings 200 to
// 213) and month names (220 to 232 and 240 to 251; 252 is missing), reached
// by the host through ZQKModuleGetString.
#include <cstdint>

namespace {

struct Row {
  uint32_t id;
  const char16_t* text;
};

constexpr Row kRows[] = {
    {0, u"?"},
    {200, u"Sonntag"},    {201, u"Montag"},     {202, u"Dienstag"},  {203, u"Mittwoch"},
    {204, u"Donnerstag"}, {205, u"Freitag"},    {206, u"Samstag"},   {207, u"So"},
    {208, u"Mo"},         {209, u"Di"},         {210, u"Mi"},        {211, u"Do"},
    {212, u"Fr"},         {213, u"Sa"},
    {220, u"Januar"},     {221, u"Februar"},    {222, u"M\u00E4rz"}, {223, u"April"},
    {224, u"Mai"},        {225, u"Juni"},       {226, u"Juli"},      {227, u"August"},
    {228, u"September"},  {229, u"Oktober"},    {230, u"November"},  {231, u"Dezember"},
    {232, u"Dreizehnter Monat des Jahres"},  // longer than a slot holds
    {240, u"Jan"},        {241, u"Feb"},        {242, u"M\u00E4r"},  {243, u"Apr"},
    {244, u"Mai"},        {245, u"Jun"},        {246, u"Jul"},       {247, u"Aug"},
    {248, u"Sep"},        {249, u"Okt"},        {250, u"Nov"},       {251, u"Dez"},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char16_t* ZQKModuleGetString(uint32_t id, uint32_t* length) {
  for (const Row& r : kRows) {
    if (r.id == id) {
      uint32_t n = 0;
      while (r.text[n]) ++n;
      if (length) *length = n;
      return r.text;
    }
  }
  return nullptr;
}

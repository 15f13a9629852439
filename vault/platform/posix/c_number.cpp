/*
 * Parses a number with strtod_l in a "C" locale created once and kept, so the decimal point is a
 * dot whatever locale the process has set.
 */
#include "vault/c_number.h"

#include <locale.h>
#include <stdlib.h>

namespace amberlocker {
namespace {

locale_t c_locale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

}  // namespace

bool read_c_number(const char* text, double& value) noexcept {
  if (c_locale() == locale_t{}) return false;
  char* end = nullptr;
  value = ::strtod_l(text, &end, c_locale());
  return true;
}

}  // namespace amberlocker

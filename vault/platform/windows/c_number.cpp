/*
 * Parses a number with _strtod_l in a "C" locale created once and kept, so the process's own
 * locale cannot change the decimal point.
 */
#include "vault/c_number.h"

#include <locale.h>
#include <stdlib.h>

namespace amberlocker {
namespace {

_locale_t c_locale() {
  static const _locale_t locale = ::_create_locale(LC_ALL, "C");
  return locale;
}

}  // namespace

bool read_c_number(const char* text, double& value) noexcept {
  if (c_locale() == nullptr) return false;
  char* end = nullptr;
  value = ::_strtod_l(text, &end, c_locale());
  return true;
}

}  // namespace amberlocker

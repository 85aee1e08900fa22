#pragma once
// Number formatting and parsing that never depend on the user's locale: the
// library's texts and files always use "." as the decimal point, whatever
// setlocale the program that links it has called.

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// While alive, this thread formats and parses with the C locale's rules.
class ClassicLocaleScope {
 public:
  ClassicLocaleScope();
  ~ClassicLocaleScope();
  ClassicLocaleScope(const ClassicLocaleScope&) = delete;
  ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

 private:
  void* previous_;
};

// snprintf, vsnprintf and fprintf in the C locale. Standard C has no printf
// that ignores the locale, so these switch this thread's locale for the call.
int FormatC(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int VFormatC(char* buffer, std::size_t size, const char* format, std::va_list args);
int FilePrintfC(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// strtod of decimal texts in the C locale, without consulting any locale: the
// longest valid prefix after leading white space and one optional sign (also
// "inf", "infinity" and "nan"), +-HUGE_VAL or 0 when the value is out of
// range, 0 when there is no number; *end (when given) points behind the
// prefix, or at the text when there is none. Hexadecimal forms are not
// numbers here: "0x10" is read as its leading 0.
double ParseDoubleC(const char* text, const char** end = nullptr);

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

// snprintf, vsnprintf and fprintf in the C locale.
int FormatC(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int VFormatC(char* buffer, std::size_t size, const char* format, std::va_list args);
int FilePrintfC(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// strtod in the C locale: the longest valid prefix after leading white space;
// *end (when given) points behind it.
double ParseDoubleC(const char* text, const char** end = nullptr);

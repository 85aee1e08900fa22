#pragma once
// The command-line rules of the vector program that need no console.

#include <string>
#include <string_view>

// Default output name: the input name cut before the first "." of its last
// path component that is not the component's first character, plus ".VEC".
// A.B.C -> A.VEC, .PIC -> .PIC.VEC, NAME -> NAME.VEC, dir.x/E.BMP -> dir.x/E.VEC.
std::string DefaultOutputName(std::string_view input);

// Whether an argument is taken as the error limit: it starts with "+" or a
// decimal digit.
bool IsNumberArgument(std::string_view argument);

// Strict decimal number: optional "+", digits with an optional fraction and
// an optional exponent, nothing else. False for anything else and for values
// that are not finite or not above 0; `value` is then left as it was.
bool ParseErrorLimit(std::string_view argument, double& value);

// The directory part of a pattern, up to and with its last "/"; empty when
// the pattern has none.
std::string PatternDirectory(std::string_view pattern);

// Whether the name holds "?" or "*".
bool HasWildcard(std::string_view name);

#pragma once
// The ASCII rules of the protocols and settings the server reads (header names, schemes, switches):
// only A to Z have a case and only the C0 blanks are white space; any other byte stands as it is.
#include <string>
#include <string_view>

// The same text but for the case of the letters A to Z ("Content-Type" and "content-type").
bool EgalSansCasse(std::string_view a, std::string_view b);
// The same text with A to Z in lower case, whatever the locale: every other byte, UTF-8 included,
// stays as it is.
std::string MinusculesASCII(std::string_view s);
// Without the leading and trailing spaces, tabs, CR, LF, VT and FF.
std::string_view RognerASCII(std::string_view s);
// Without the leading and trailing spaces and tabs only: the optional white space around an HTTP
// field value or list element, where a CR or LF is no blank but a fault the parser sees.
std::string_view RognerEspacesHTTP(std::string_view s);

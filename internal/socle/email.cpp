/*
 * Trimmed, then lowercased, so lookups ignore outer spaces and letter case.
 */
#include "internal/socle/email.hpp"

#include "internal/socle/utf8.hpp"

std::string NormaliserEmail(std::string_view s) { return MinusculesUTF8(RognerEspaces(s)); }

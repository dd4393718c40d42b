#pragma once
// Percent-encoding (RFC 3986) of what goes into an address built by the server.
#include <string>
#include <string_view>

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX in upper-case hex: a query value,
// a form field or a path segment.
std::string EncoderComposant(std::string_view texte);
// The same, keeping '/' as it is: a whole path.
std::string EncoderChemin(std::string_view texte);

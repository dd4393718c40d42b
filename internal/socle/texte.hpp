#pragma once
// Quoted text for log lines, so that a value with line breaks or invisible characters stays on one
// readable line.
#include <string>
#include <string_view>

// Double quotes, with \" \\ \a \b \f \n \r \t \v, \xNN for other C0 controls, DEL and invalid bytes,
// \uNNNN (or \UNNNNNNNN) for the characters a reader cannot see: C1 controls, white space other
// than the plain space, format characters, private use and noncharacters. Every other character,
// accented letters included, is written as is. A longer value keeps its first 512 bytes, and its size.
std::string Quoter(std::string_view s);

#pragma once
// The stored form of an e-mail address, under which accounts and grants are looked up.
#include <string>
#include <string_view>

// Surrounding Unicode white space removed, every letter in Unicode lower case; nothing else checked.
std::string NormaliserEmail(std::string_view s);

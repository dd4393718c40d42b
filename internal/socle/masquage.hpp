#pragma once
// Secrets out of text bound for a log line. A peer that echoes what it received may write a secret
// as it was sent (form-encoded), as its own JSON writer escapes it, or as it is: each spelling of
// each secret is replaced by "***".
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The spellings a secret may take in an echoed body: raw; percent-encoded, in upper- and lower-case
// hexadecimal, with a space as "%20" or "+"; JSON-escaped, with "/" left alone or written "\/".
// Duplicates removed, longest first; none for an empty secret.
std::vector<std::string> OrthographesDuSecret(std::string_view secret);

// Every spelling of every non-empty secret replaced, the longest spellings first so that a shorter
// one never leaves a piece of a longer one behind.
std::string MasquerSecrets(std::string_view texte, std::initializer_list<std::string_view> secrets);

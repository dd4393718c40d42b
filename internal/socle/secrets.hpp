#pragma once
// Random secrets, digests and the encodings tokens travel in. The random source never fails
// quietly: when it cannot deliver, the process stops, since there is no safe degraded mode.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// 16 random bytes as 32 lower-case hexadecimal digits.
std::string NouveauSecret();
// n random bytes.
std::string OctetsAleatoires(std::size_t n);

std::string Sha256(std::string_view donnees);  // the 32 raw bytes
std::string Sha256Hex(std::string_view donnees);

// Lower-case hexadecimal, high nibble first; the reading accepts either letter case.
std::string EncoderHex(std::string_view octets);
std::optional<std::string> DecoderHex(std::string_view texte);

// Compares the contents without an early exit, so the time taken does not tell where they differ.
// Texts of different lengths are unequal (their length is not a secret).
bool EgalEnTempsConstant(std::string_view a, std::string_view b);

// Base64 with the standard alphabet ("+/") or the URL one ("-_"), padded with "=" or not.
// The reading is strict: characters of that alphabet only, padding exactly as the variant says.
enum class Base64 { Standard, StandardSansRemplissage, URL, URLSansRemplissage };
std::string EncoderBase64(std::string_view octets, Base64 variante = Base64::Standard);
std::optional<std::string> DecoderBase64(std::string_view texte, Base64 variante = Base64::Standard);

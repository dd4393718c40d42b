#pragma once
// Connection settings as text: a URL ("postgresql://u:p@h/db?...") or key=value pairs; "" lets libpq
// read its environment variables (PGHOST, PGPORT, ...).
#include <expected>
#include <string>
#include <string_view>

#include "internal/socle/erreur.hpp"

namespace pg {

// The same settings with any password removed: the only form that may reach a log or an error.
std::string SansMotDePasse(std::string_view conninfo);

// Reads the settings as libpq does; the error is libpq's message with any password taken out.
std::expected<void, Erreur> AnalyserConninfo(std::string_view conninfo);

// The same settings aimed at another database (as key=value pairs).
std::expected<std::string, Erreur> AvecBase(std::string_view conninfo, std::string_view base);

}  // namespace pg

#pragma once
// Full-access grants at the server: the founder's seed of the memory store, the grant view and the
// administrators' three routes.
#include <boost/json/fwd.hpp>

#include <map>
#include <string>
#include <string_view>

#include "internal/bornes/acces_complet.hpp"
#include "internal/socle/http_fwd.hpp"

// The founder's address; migration 0034 seeds PostgreSQL with the same address and motive.
inline constexpr std::string_view EmailFondateur = "fondateur@velkor.example";
inline constexpr std::string_view MotifFondateur = "fondateur — amorçage (arbitrage A-5 du 2026-08-06)";

// The grant collection the memory store starts with: the founder's, granted now.
std::map<std::string, bornes::AccesComplet> accesCompletAmorce();

// {"id", "email", "motif", "accorde_le"}.
boost::json::object accesCompletVue(const bornes::AccesComplet& a);

struct Serveur;
// The three administration routes, behind Admin; part of the administration step of the table.
void enregistrerRoutesAccesComplet(Multiplexeur& mux, Serveur& s);

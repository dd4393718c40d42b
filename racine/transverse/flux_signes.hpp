#pragma once
// The sign-in flows' cookies (Google, HelloAsso) carry a MAC under a key every server process shares:
// a browser can only send back a flow this deployment started, and, for a flow started by a signed-in
// account, only to that account. A value is the flow's base64url text, ".", and the base64url
// HMAC-SHA256 of the flow's name, the account and that text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/identite/porte_idp.hpp"
#include "internal/socle/erreur.hpp"

inline constexpr std::string_view NomCleDesFlux = "flux_connexion";

// The shared key: drawn here and offered to the store, which keeps the first one offered.
std::expected<std::string, Erreur> cleDesFlux(const Contexte& ctx, identite::DepotClesServeur& depot);

// `texte` is the flow's cookie text (base64url); `compte` is empty for a flow without an account.
std::string signerFlux(std::string_view cle, std::string_view flux, std::string_view compte, std::string_view texte);

enum class LectureFlux { Illisible, NonSigne };
// The flow's text when the MAC is the one this key gives that flow and that account. Illisible: not
// the shape of a signed value; NonSigne: a MAC that does not verify (forged, another account's,
// another key's). An empty key verifies nothing.
std::expected<std::string, LectureFlux> verifierFlux(std::string_view cle, std::string_view flux,
                                                     std::string_view compte, std::string_view valeur);

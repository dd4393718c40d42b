#include "plateforme/client/helloasso_client.hpp"

#include <boost/json.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>

#include "internal/socle/contexte.hpp"
#include "internal/socle/masquage.hpp"
#include "internal/socle/pourcent.hpp"
#include "internal/socle/texte.hpp"
#include "plateforme/client/json_nombres_exacts.hpp"

namespace plateforme {

namespace json = boost::json;

namespace {

constexpr std::size_t kExtraitCorps = 512;
// A peer that hands out continuation tokens for ever must not hold the request for ever.
constexpr int kPagesMax = 1000;
constexpr std::int64_t kExpirationMax = 10LL * 365 * 24 * 3600;

std::string texteDe(const json::object& o, std::string_view cle) {
  const json::value* v = o.if_contains(cle);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

const json::object* objetDe(const json::object& o, std::string_view cle) {
  const json::value* v = o.if_contains(cle);
  return v && v->is_object() ? &v->as_object() : nullptr;
}

// Digits, with a sign at most: the text of an integer, never "1e3" or "12.0".
bool entierDecimal(std::string_view s) {
  if (s.starts_with('-')) { s.remove_prefix(1); }
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The body's first bytes for the log, with the call's secrets blotted out in case the peer echoes
// them. Blotted before the cut: a secret lying across it would otherwise leave its first part.
std::string extrait(std::string_view corps, std::initializer_list<std::string_view> secrets) {
  std::string e = MasquerSecrets(corps, secrets);
  if (e.size() > kExtraitCorps) { e.resize(kExtraitCorps); }
  return Quoter(e);
}

// `exacte`: the order with its numbers as their text, for its identifier alone; `v`: the same order
// read plainly, for its text fields, where a number is no text.
std::optional<CommandeHelloAsso> lireCommande(const json::value& exacte, const json::value& v) {
  if (!v.is_object() || !exacte.is_object()) { return std::nullopt; }
  const json::object& o = v.as_object();
  CommandeHelloAsso c;
  c.ID = texteDe(exacte.as_object(), "id");
  if (!entierDecimal(c.ID)) { c.ID.clear(); }
  if (const json::object* p = objetDe(o, "payer")) {
    c.PrenomPayeur = texteDe(*p, "firstName");
    c.NomPayeur = texteDe(*p, "lastName");
    c.EmailPayeur = texteDe(*p, "email");
  }
  c.FormSlug = texteDe(o, "formSlug");
  for (auto [cle, champ, cible] :
       {std::tuple{"items", "name", &c.Articles}, std::tuple{"payments", "state", &c.Paiements}}) {
    const json::value* liste = o.if_contains(cle);
    if (!liste || liste->is_null()) { continue; }
    if (!liste->is_array()) { return std::nullopt; }
    for (const json::value& x : liste->as_array()) {
      cible->push_back(x.is_object() ? texteDe(x.as_object(), champ) : std::string());
    }
  }
  return c;
}

// The body's first value as a plain reading takes it, what follows left unread, as the exact one does.
std::optional<json::value> lecturePlate(std::string_view corps) {
  json::parse_options o;
  o.max_depth = 64;
  json::parser p({}, o);
  boost::system::error_code ec;
  p.write_some(corps.data(), corps.size(), ec);
  if (ec) { return std::nullopt; }
  try {
    return p.release();  // throws when the value is not whole
  } catch (const boost::system::system_error&) { return std::nullopt; }
}

}  // namespace

std::expected<JetonsHelloAsso, Erreur> LireJetonsHelloAsso(std::string_view corps) {
  boost::system::error_code ec;
  json::value v = json::parse(corps, ec);
  if (ec || !v.is_object()) { return std::unexpected(Erreur("helloasso token: réponse illisible")); }
  const json::object& o = v.as_object();
  JetonsHelloAsso j;
  j.AccessToken = texteDe(o, "access_token");
  j.RefreshToken = texteDe(o, "refresh_token");
  j.OrganizationSlug = texteDe(o, "organization_slug");
  if (const json::value* e = o.if_contains("expires_in"); e && e->is_int64()) {
    j.ExpiresIn = std::clamp<std::int64_t>(e->as_int64(), 0, kExpirationMax);
  }
  if (j.AccessToken.empty()) { return std::unexpected(Erreur("helloasso token: pas de jeton d'accès")); }
  if (j.OrganizationSlug.empty()) { return std::unexpected(Erreur("helloasso token: organization_slug vide")); }
  return j;
}

std::expected<PageCommandesHelloAsso, Erreur> LirePageCommandes(std::string_view corps) {
  // Read twice: order identifiers keep their exact digits, and the text fields are texts only where
  // the body gives a string (a number read as its text would pass for a slug or an address).
  auto exacte = AnalyserNombresEnTexte(corps);
  auto v = lecturePlate(corps);
  if (!exacte || !exacte->is_object() || !v || !v->is_object()) {
    return std::unexpected(Erreur("helloasso orders: page illisible"));
  }
  const json::object& o = v->as_object();
  const json::value* data = o.if_contains("data");
  if (data && !data->is_null() && !data->is_array()) {
    return std::unexpected(Erreur("helloasso orders: data n'est pas une liste"));
  }
  PageCommandesHelloAsso page;
  if (!data || data->is_null() || data->as_array().empty()) { return page; }
  const json::array& exactes = exacte->as_object().at("data").as_array();
  for (std::size_t i = 0; i < data->as_array().size(); ++i) {
    auto cmd = lireCommande(exactes[i], data->as_array()[i]);
    if (!cmd) { return std::unexpected(Erreur("helloasso orders: commande illisible")); }
    page.Commandes.push_back(std::move(*cmd));
  }
  const json::object* pagination = objetDe(o, "pagination");
  page.Suite = pagination ? texteDe(*pagination, "continuationToken") : std::string();
  return page;
}

std::expected<JetonsHelloAsso, Erreur> EchangerCodeHelloAsso(const ReglagesHelloAsso& c, const Contexte& ctx,
                                                             std::string_view code, std::string_view verifier) {
  const ChampsHttp champs{{"client_id", c.ClientID},
                          {"client_secret", c.ClientSecret},
                          {"code", std::string(code)},
                          {"code_verifier", std::string(verifier)},
                          {"grant_type", "authorization_code"},
                          {"redirect_uri", c.RedirectURL}};
  auto rep = c.HTTP.PostFormulaire(ctx, c.BaseAuth + "/oauth2/token", champs);
  if (!rep) { return std::unexpected(rep.error()); }
  if (rep->Statut != 200) {
    return std::unexpected(Erreur(fmt::format("helloasso token: {} {}", rep->Statut,
                                              extrait(rep->Corps, {c.ClientSecret, code, verifier}))));
  }
  return LireJetonsHelloAsso(rep->Corps);
}

std::expected<std::vector<CommandeHelloAsso>, Erreur> CommandesDeLOrganisation(const ReglagesHelloAsso& c,
                                                                               const Contexte& ctx,
                                                                               std::string_view slug,
                                                                               std::string_view jeton) {
  const std::string base =
      c.BaseAPI + "/v5/organizations/" + EncoderComposant(slug) + "/orders?withDetails=true&pageSize=100";
  const ChampsHttp entetes{{"Authorization", "Bearer " + std::string(jeton)}};
  // One deadline for every page: each call's own time-out is shortened to what is left of it.
  const Contexte tout = ctx.AvecDelai(c.DelaiRelecture);
  std::size_t recus = 0;
  std::vector<CommandeHelloAsso> toutes;
  std::set<std::string> suites;
  std::string suite;
  for (int n = 0; n < kPagesMax; ++n) {
    // Nobody would read the tally: stop asking the platform for pages.
    if (ctx.ClientParti()) { return std::unexpected(Erreur("helloasso orders: le client est parti")); }
    if (tout.Expire()) {
      return std::unexpected(
          Erreur(fmt::format("helloasso orders: relecture au-delà de {} ms", c.DelaiRelecture.count())));
    }
    if (recus >= c.PlafondRelecture) {
      return std::unexpected(Erreur(fmt::format("helloasso orders: plus de {} octets de pages", c.PlafondRelecture)));
    }
    // What this page may bring is what is left of the whole re-read's bound.
    ParametresHttp p = c.HTTP.Parametres();
    p.PlafondCorps = std::min(p.PlafondCorps, c.PlafondRelecture - recus);
    const ClientHttp http(p);
    const std::string url = suite.empty() ? base : base + "&continuationToken=" + EncoderComposant(suite);
    auto rep = http.Get(tout, url, entetes);
    if (!rep) { return std::unexpected(rep.error()); }
    recus += rep->Corps.size();
    if (rep->Statut == 401) { return std::unexpected(Erreur(ErrLiaisonExpiree)); }
    if (rep->Statut != 200) {
      return std::unexpected(Erreur(fmt::format("helloasso orders: {} {}", rep->Statut, extrait(rep->Corps, {jeton}))));
    }
    auto page = LirePageCommandes(rep->Corps);
    if (!page) { return std::unexpected(page.error()); }
    if (page->Commandes.empty()) { return toutes; }
    std::move(page->Commandes.begin(), page->Commandes.end(), std::back_inserter(toutes));
    suite = std::move(page->Suite);
    // No token to ask the next page with, or one already followed: there is no further page to read.
    if (suite.empty() || !suites.insert(suite).second) { return toutes; }
  }
  return std::unexpected(Erreur(fmt::format("helloasso orders: plus de {} pages", kPagesMax)));
}

}  // namespace plateforme

/*
 * Turns a free-text place query into one coordinate through an HTTP search. DepuisEnv builds the
 * client, or none when the trimmed setting is empty; Chercher escapes the query, checks the built
 * address, sends the request and hands the body to LireReponse. An empty result list is a success
 * without a value, while a transport, status, decoding or range problem is an error. The address
 * is held twice: base_ for requests, baseJournal_ for text that people read.
 */
#include "internal/geocodage/geocodage.hpp"

#include <fmt/core.h>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <charconv>
#include <cmath>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/pourcent.hpp"
#include "internal/socle/texte.hpp"
#include "internal/socle/utf8.hpp"

namespace geocodage {

namespace {

// One result as the service sends it: the coordinates are decimal numbers written as text.
struct resultatNominatim {
  std::string Lat{}, Lon{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("lat", &resultatNominatim::Lat), Champ("lon", &resultatNominatim::Lon)};
  }
};

plateforme::ParametresHttp Parametres() {
  plateforme::ParametresHttp p;
  p.DelaiConnexion = Timeout;
  p.DelaiTotal = Timeout;
  p.PlafondCorps = TailleMaxReponse;
  return p;
}

// The whole text must be a finite number: "nan", "inf" or an overflow are no coordinate.
std::optional<double> LireDecimal(std::string_view s) {
  // from_chars accepts a leading minus but no plus, so "+48.85" is read as "48.85".
  if (s.starts_with('+')) { s.remove_prefix(1); }
  double v = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer catches trailing text: "48.85x" yields 48.85 but stops before the x, so it is
  // refused.
  if (s.empty() || ec != std::errc() || fin != s.data() + s.size() || !std::isfinite(v)) { return std::nullopt; }
  return v;
}

// A password in the address's user information is never written out.
std::string SansMotDePasse(const std::string& base) {
  auto u = boost::urls::parse_uri(base);
  if (!u || !u->has_password()) { return base; }
  boost::urls::url sans(*u);
  sans.remove_password();
  return std::string(sans.buffer());
}

}  // namespace

// Members are initialised in declaration order, so base_ must stay declared before baseJournal_:
// base is already moved from when the second is computed.
Client::Client(std::string base) : base_(std::move(base)), baseJournal_(SansMotDePasse(base_)), client_(Parametres()) {}

std::string EchapperRequete(std::string_view texte) {
  std::string s;
  // Each round encodes the run up to the next space, then writes "+" for that space: "a b" gives
  // "a+b", and a trailing space leaves a trailing "+".
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t espace = texte.find(' ', i);
    s += EncoderComposant(texte.substr(i, espace == std::string_view::npos ? espace : espace - i));
    if (espace == std::string_view::npos) { break; }
    s.push_back('+');
    i = espace + 1;
  }
  return s;
}

std::expected<std::optional<Coordonnee>, Erreur> Client::Chercher(const Contexte& ctx, std::string_view requete) const {
  const Contexte borne = ctx.AvecDelai(Timeout);
  const std::string url = base_ + "/search?q=" + EchapperRequete(requete) + "&format=json&limit=1";
  if (auto u = boost::urls::parse_absolute_uri(url); !u) {
    return std::unexpected(Erreur(fmt::format("géocodeur : adresse invalide ({})", u.error().message())));
  }
  auto rep = client_.Get(borne, url, {{"User-Agent", "velkor-api (geocodage des lieux publics)"}});
  if (!rep) {
    // The transport error names the address it failed on.
    std::string message = rep.error().Message();
    // The inequality test keeps the loop finite: replacing base_ by an identical text would find
    // the same match forever. When they differ, baseJournal_ is the shorter, so each replacement
    // shrinks the message.
    for (auto i = message.find(base_); i != std::string::npos && base_ != baseJournal_; i = message.find(base_, i)) {
      message.replace(i, base_.size(), baseJournal_);
    }
    return std::unexpected(Erreur(std::move(message)));
  }
  if (rep->Statut != 200) { return std::unexpected(Erreur(fmt::format("géocodeur : statut {}", rep->Statut))); }
  return LireReponse(rep->Corps);
}

std::expected<std::optional<Coordonnee>, Erreur> LireReponse(std::string_view corps) {
  auto resultats = DecoderJSON<std::vector<resultatNominatim>>(corps);
  if (!resultats) {
    return std::unexpected(Erreur(fmt::format("géocodeur : réponse illisible : {}", resultats.error().Description)));
  }
  if (resultats->empty()) { return std::nullopt; }
  const resultatNominatim& premier = resultats->front();
  auto lat = LireDecimal(premier.Lat), lon = LireDecimal(premier.Lon);
  if (!lat || !lon) {
    return std::unexpected(
        Erreur(fmt::format("géocodeur : coordonnée illisible ({}, {})", Quoter(premier.Lat), Quoter(premier.Lon))));
  }
  // Both bounds are inclusive: a latitude of 90 passes, 90.1 does not.
  if (!(*lat >= -90 && *lat <= 90) || !(*lon >= -180 && *lon <= 180)) {
    return std::unexpected(Erreur(fmt::format("géocodeur : coordonnée hors du monde ({}, {})", *lat, *lon)));
  }
  return Coordonnee{*lat, *lon};
}

std::pair<std::unique_ptr<Client>, std::string> DepuisEnv(std::string_view brut) {
  std::string_view base = RognerEspaces(brut);
  // Chercher appends "/search", so a kept slash would double it. A value of slashes alone ends up
  // empty and gives no client.
  while (base.ends_with('/')) { base.remove_suffix(1); }
  if (base.empty()) {
    return {nullptr, "dormant (VELKOR_GEOCODEUR_URL absente) — les lieux se créent sans coordonnée"};
  }
  auto client = std::make_unique<Client>(std::string(base));
  // Built before the return, which moves the client away.
  std::string statut = fmt::format("armé ({})", client->Base());
  return {std::move(client), std::move(statut)};
}

}  // namespace geocodage

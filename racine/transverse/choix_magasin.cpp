/*
 * Builds the object store from the environment at start-up and adapts the S3 client to the store
 * interface that the solo code calls. armerStockage tries configurerStockage first, which makes
 * its clients through clientMinio, and turns to the in-memory store when no S3 store comes out of
 * it. In the adapter, addresses are computed by signeur, while descriptions, reads, listings and
 * removals go through serveur, both on the same bucket. Errors travel back as values until
 * armerStockage, which turns a configuration error into a log line instead of returning it.
 */
#include "racine/transverse/choix_magasin.hpp"

#include <boost/url/parse.hpp>
#include <fmt/core.h>

#include "internal/socle/ascii.hpp"
#include "internal/socle/texte.hpp"
#include "internal/solo/vocabulaires.hpp"
#include "plateforme/client/s3.hpp"
#include "racine/transverse/magasin_memoire.hpp"

namespace {

// S3 refuses presigned addresses valid for more than seven days; an address that is already
// expired is of no use either.
constexpr std::chrono::seconds kTtlMax{7 * 24 * 3600};

// Both bounds are included: 1 s and 604800 s pass, 0 s and 604801 s are refused. The three address
// methods call this before they sign, so a bad duration comes back as an error and not as an
// unusable address.
std::expected<void, Erreur> ttlAdmis(std::chrono::seconds ttl) {
  if (ttl < std::chrono::seconds(1) || ttl > kTtlMax) {
    return std::unexpected(Erreur(fmt::format("durée de validité de {} s hors de 1 s à 7 jours", ttl.count())));
  }
  return {};
}

}  // namespace

stockageMinio::stockageMinio(std::shared_ptr<const plateforme::ClientS3> signeur_,
                             std::shared_ptr<const plateforme::ClientS3> serveur_, std::string bucket_)
    : signeur(std::move(signeur_)), serveur(std::move(serveur_)), bucket(std::move(bucket_)) {}

std::expected<std::string, Erreur> stockageMinio::URLDepot(const Contexte&, const std::string& cle,
                                                           const std::string&, std::chrono::seconds ttl) {
  if (auto ok = ttlAdmis(ttl); !ok) { return std::unexpected(ok.error()); }
  // The content type plays no part in this signature; URLDepotUnique is the variant that binds it.
  return signeur->Presigner("PUT", bucket, cle, ttl, std::chrono::system_clock::now());
}

// Only the type is signed: a client that PUTs with the announced Content-Type uploads, and any
// other header a store were to require would break every client written against the deposit
// answer. A presigned PUT cannot be withdrawn, so it stays usable until it expires; nor can it
// bind a largest size without a header the client would have to send, so the size is the
// confirmation's to check and the purge's to clean up.
std::expected<solo::AdresseDeDepot, Erreur> stockageMinio::URLDepotUnique(const Contexte&, const std::string& cle,
                                                                         const std::string& typeContenu, std::int64_t,
                                                                         std::chrono::seconds ttl) {
  if (auto ok = ttlAdmis(ttl); !ok) { return std::unexpected(ok.error()); }
  plateforme::PairesSigV4 entetes{{"Content-Type", typeContenu}};
  std::string url = signeur->Presigner("PUT", bucket, cle, ttl, std::chrono::system_clock::now(), {}, entetes);
  // The pairs that were signed are the ones handed back, so the client is told to send exactly the
  // header the signature covers. They are moved only once Presigner has read them.
  return solo::AdresseDeDepot{.URL = std::move(url), .EnTetes = std::move(entetes)};
}

std::expected<std::string, Erreur> stockageMinio::URLLecture(const Contexte&, const std::string& cle,
                                                             std::chrono::seconds ttl) {
  if (auto ok = ttlAdmis(ttl); !ok) { return std::unexpected(ok.error()); }
  // A type found from the key is signed into the query as response-content-type, which makes S3
  // answer with it whatever type the object was stored under. Without one the query stays empty
  // and the stored type stands.
  plateforme::PairesSigV4 requete;
  if (auto type = solo::TypeDeLaCle(cle)) { requete.emplace_back("response-content-type", std::string(*type)); }
  return signeur->Presigner("GET", bucket, cle, ttl, std::chrono::system_clock::now(), requete);
}

std::expected<solo::ObjetDepose, Erreur> stockageMinio::Decrire(const Contexte& ctx, const std::string& cle) {
  auto t = serveur->Tete(ctx, bucket, cle);
  if (!t) {
    // Absence is given the solo layer's own error, so callers can tell a missing object from a
    // failed call without knowing the S3 client. Other errors pass unchanged.
    if (t.error().est(plateforme::ErrS3Introuvable)) { return std::unexpected(Erreur(solo::ErrObjetAbsent)); }
    return std::unexpected(t.error());
  }
  return solo::ObjetDepose{.TailleOctets = t->TailleOctets, .TypeContenu = std::move(t->TypeContenu)};
}

std::expected<std::string, Erreur> stockageMinio::LireDebut(const Contexte& ctx, const std::string& cle,
                                                            std::size_t n) {
  return serveur->LireDebut(ctx, bucket, cle, n);
}

std::expected<void, Erreur> stockageMinio::Retirer(const Contexte& ctx, const std::string& cle) {
  return serveur->Supprimer(ctx, bucket, cle);
}

std::expected<solo::PageDeCles, Erreur> stockageMinio::ListerPrefixe(const Contexte& ctx, const std::string& prefixe,
                                                                     const std::string& suite) {
  // The page size asked for is the same ClesParLot that RetirerLot accepts, so a page of keys can
  // be handed to one batch removal.
  auto page = serveur->Lister(ctx, bucket, prefixe, suite, static_cast<int>(solo::ClesParLot));
  if (!page) { return std::unexpected(page.error()); }
  return solo::PageDeCles{.Cles = std::move(page->Cles), .Suite = std::move(page->Suite)};
}

std::expected<std::vector<solo::RetraitRefuse>, Erreur> stockageMinio::RetirerLot(const Contexte& ctx,
                                                                                 const std::vector<std::string>& cles) {
  if (cles.empty()) { return std::vector<solo::RetraitRefuse>{}; }
  // Too long a list is refused whole, before any request: no key is removed, and cutting the list
  // up is left to the caller.
  if (cles.size() > solo::ClesParLot) {
    return std::unexpected(
        Erreur(fmt::format("retrait de {} clés en un appel : {} au plus", cles.size(), solo::ClesParLot)));
  }
  auto refus = serveur->SupprimerLot(ctx, bucket, cles);
  if (!refus) { return std::unexpected(refus.error()); }
  // The call can succeed while some keys stay in the store. Those come back with a reason, the
  // code alone or "code : message", so a caller must read the list before it treats a key as gone.
  std::vector<solo::RetraitRefuse> gardees;
  for (plateforme::RefusDeRetraitS3& r : *refus) {
    gardees.push_back({.Cle = std::move(r.Cle), .Motif = r.Message.empty() ? r.Code : r.Code + " : " + r.Message});
  }
  return gardees;
}

std::expected<std::shared_ptr<const plateforme::ClientS3>, Erreur> clientMinio(std::string_view brut,
                                                                               std::string_view acces,
                                                                               std::string_view secret,
                                                                               std::string_view region) {
  // A value without a scheme can parse too, as a relative reference, and "localhost:9000" parses
  // with "localhost" as its scheme. The scheme test below is what refuses both.
  auto lu = boost::urls::parse_uri_reference(brut);
  if (!lu) { return std::unexpected(Erreur(fmt::format("URL illisible {} : {}", Quoter(brut), lu.error().message()))); }
  const boost::urls::url_view u = *lu;
  const auto schema = u.scheme_id();
  if (schema != boost::urls::scheme::http && schema != boost::urls::scheme::https) {
    return std::unexpected(Erreur(fmt::format("URL attendue avec le schéma http(s), reçu {}", Quoter(brut))));
  }
  if (u.encoded_host().empty()) { return std::unexpected(Erreur(fmt::format("URL sans hôte : {}", Quoter(brut)))); }
  const bool tls = schema == boost::urls::scheme::https;
  std::string hote(u.encoded_host());
  // The default port is left out, as clients leave it out of the Host header they sign.
  const std::string_view port = u.port();
  if (!port.empty() && port != (tls ? "443" : "80")) { hote += fmt::format(":{}", port); }
  plateforme::ParametresS3 p;
  p.Point = {.Schema = tls ? "https" : "http", .Hote = std::move(hote)};
  p.Identifiants = {.Acces = std::string(acces), .Secret = std::string(secret), .Region = std::string(region)};
  return std::make_shared<const plateforme::ClientS3>(std::move(p));
}

std::expected<std::unique_ptr<stockageMinio>, Erreur> configurerStockage(const Environnement& env) {
  const std::string point(RognerASCII(env("MINIO_ENDPOINT")));
  // No endpoint is a success that holds null, not an error. armerStockage relies on the
  // difference: it tests the result first and the pointer second.
  if (point.empty()) { return nullptr; }
  const std::string acces = env("MINIO_ACCESS_KEY"), secret = env("MINIO_SECRET_KEY");
  if (acces.empty() || secret.empty()) {
    return std::unexpected(Erreur("MINIO_ENDPOINT est posé mais MINIO_ACCESS_KEY / MINIO_SECRET_KEY manquent"));
  }
  std::string bucket = env("MINIO_BUCKET");
  if (bucket.empty()) { bucket = "velkor-videos"; }
  std::string region = env("MINIO_REGION");
  if (region.empty()) { region = "us-east-1"; }

  auto signeur = clientMinio(point, acces, secret, region);
  if (!signeur) { return std::unexpected(signeur.error().Enveloppee("MINIO_ENDPOINT : ")); }
  // Without an internal endpoint both roles share one client. With one, a second client is needed
  // because the host is part of what a SigV4 signature covers: an address signed for the internal
  // host could not be rewritten for browsers. Keys and region are the same for both.
  auto serveur = *signeur;
  if (const std::string interne(RognerASCII(env("MINIO_ENDPOINT_INTERNE"))); !interne.empty()) {
    auto c = clientMinio(interne, acces, secret, region);
    if (!c) { return std::unexpected(c.error().Enveloppee("MINIO_ENDPOINT_INTERNE : ")); }
    serveur = *c;
  }
  return std::make_unique<stockageMinio>(*signeur, serveur, std::move(bucket));
}

StockageArme armerStockage(const Environnement& env, std::string_view adresseEcoute) {
  StockageArme a;
  if (auto s3 = configurerStockage(env); !s3) {
    // This branch does not return: the in-memory store can still be armed after a bad S3
    // configuration, and Lignes then holds the warning followed by that store's line.
    a.Lignes.push_back(fmt::format("⚠ stockage objet mal configuré ({}) — voie de dépôt fermée", s3.error().Message()));
  } else if (*s3) {
    a.Magasin = std::move(*s3);
    a.Lignes.emplace_back("stockage objet (MinIO) actif");
    return a;
  }
  if (auto m =
          configurerMagasinMemoire(env("VELKOR_MAGASIN_MEMOIRE"), adresseEcoute, env("VELKOR_MAGASIN_MEMOIRE_BASE"))) {
    // The raw pointer is taken before the move empties m. It owns nothing and is valid only as
    // long as Magasin keeps the object.
    a.Memoire = m.get();
    a.Magasin = std::move(m);
    a.Lignes.emplace_back(kLigneMagasinMemoire);
  }
  return a;
}

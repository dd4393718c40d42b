/*
 * Wraps one Handler in another, each layer taking ownership of the next and either answering
 * itself or passing the request inward. Headers that hold for the whole answer are set before the
 * inner call, and those that depend on its outcome after it. The cross-origin values come from one
 * builder, so the wrapped root and the copy returned beside it agree.
 */
#include "racine/enveloppes.hpp"

#include <utility>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/requete_lisible.hpp"

Handler sansCache(Handler suivant) {
  return [suivant = std::move(suivant)](Reponse& w, const Requete& r) {
    if (r.CheminBrut.starts_with("/v0/")) { w.DefinirEnTete("Cache-Control", "no-store"); }
    suivant(w, r);
  };
}

// An empty result lets the request through.
std::optional<Refus> refusRequeteIllisible(const Requete& r) {
  if (ValeursDeRequeteLisibles(r)) { return std::nullopt; }
  return Refus{400, "paramètre de requête illisible : texte UTF-8 sans caractère nul attendu"};
}

Handler sansRequeteIllisible(Handler suivant) {
  return [suivant = std::move(suivant)](Reponse& w, const Requete& r) {
    if (auto refus = refusRequeteIllisible(r)) { return WriteRefus(w, *refus); }
    suivant(w, r);
  };
}

plateforme::OrigineCroisee corsDe(std::string origine) {
  if (origine.empty()) { return {}; }
  plateforme::OrigineCroisee c;
  c.Communs = {
      {"Access-Control-Allow-Origin", origine},
      {"Vary", "Origin"},
      {"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE"},
      {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
      {"Access-Control-Allow-Credentials", "true"},
  };
  // Without it the page sees a 429 or a 503 but not when to try again.
  c.SiDelai = {{"Access-Control-Expose-Headers", "Retry-After"}};
  // Moved last: the header list above still copies from it.
  c.Origine = std::move(origine);
  return c;
}

Handler avecCORS(std::string origine, Handler suivant) {
  // The header values are built once, at wrapping, and reused by each request.
  return [cors = corsDe(std::move(origine)), suivant = std::move(suivant)](Reponse& w, const Requete& r) {
    // Byte-for-byte: a trailing slash or another letter case is another origin.
    const bool admise = r.AEnTete("Origin") && r.EnTete("Origin") == cors.Origine;
    if (admise) {
      for (const auto& [nom, valeur] : cors.Communs) { w.DefinirEnTete(nom, valeur); }
    }
    // Any OPTIONS stops here with 204; a foreign origin gets it without the allow headers, which
    // the browser takes as a refusal.
    if (r.Methode == "OPTIONS") {
      // Ten minutes without asking again: otherwise the browser sends a preflight before every write.
      if (admise) { w.DefinirEnTete("Access-Control-Max-Age", "600"); }
      return WriteVide(w, 204);
    }
    suivant(w, r);
    // Only the inner handler's answer tells whether there is a delay.
    if (admise && !w.EnTete("Retry-After").empty()) {
      for (const auto& [nom, valeur] : cors.SiDelai) { w.DefinirEnTete(nom, valeur); }
    }
  };
}

// With no origin the root stays unwrapped, so OPTIONS requests reach it too.
RacineServie armerCORS(const std::string& origine, Handler racine) {
  if (origine.empty()) { return {.Racine = std::move(racine), .CORS = {}}; }
  return {.Racine = avecCORS(origine, std::move(racine)), .CORS = corsDe(origine)};
}

#include "racine/enveloppes.hpp"

#include <utility>

#include "internal/socle/http.hpp"

Handler sansCache(Handler suivant) {
  return [suivant = std::move(suivant)](Reponse& w, const Requete& r) {
    if (r.CheminBrut.starts_with("/v0/")) { w.DefinirEnTete("Cache-Control", "no-store"); }
    suivant(w, r);
  };
}

Handler avecCORS(std::string origine, Handler suivant) {
  return [origine = std::move(origine), suivant = std::move(suivant)](Reponse& w, const Requete& r) {
    // Byte-for-byte: a trailing slash or another letter case is another origin.
    if (r.AEnTete("Origin") && r.EnTete("Origin") == origine) {
      w.DefinirEnTete("Access-Control-Allow-Origin", origine);
      w.DefinirEnTete("Vary", "Origin");
      w.DefinirEnTete("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
      w.DefinirEnTete("Access-Control-Allow-Headers", "Authorization, Content-Type");
      w.DefinirEnTete("Access-Control-Allow-Credentials", "true");
    }
    if (r.Methode == "OPTIONS") { return WriteVide(w, 204); }
    suivant(w, r);
  };
}

/*
 * Runs each outgoing call as one blocking libcurl transfer and returns either the final answer or
 * an error text. The public methods only choose a body, a content type and a verb, then all meet
 * in Appeler, which fixes the time budget, builds the header list and sets the callbacks. Both
 * callbacks fill one Reception on Appeler's stack while curl_easy_perform runs, and its contents
 * move into the ReponseHttp once the transfer has succeeded. Error texts name the verb and the
 * address without its query.
 */
#include "plateforme/client/http_client.hpp"

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <memory>

#include "internal/socle/ascii.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/pourcent.hpp"
#include "plateforme/client/poignee_curl.hpp"

namespace plateforme {
namespace {

struct LibererListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Reaches both callbacks through curl's void pointer, so it must outlive the transfer. The flag
// trop lets Appeler tell an oversized body from any other write failure.
struct Reception {
  std::size_t plafond = 0;
  std::string corps{};
  ChampsHttp entetes{};
  bool trop = false;
};

std::size_t RecevoirCorps(char* p, std::size_t taille, std::size_t nombre, void* donnee) {
  auto* r = static_cast<Reception*>(donnee);
  const std::size_t n = taille * nombre;
  // Tested before the append, so corps never grows past plafond: with a bound of 10 and 8 bytes
  // held, 2 more are accepted and 3 more stop the transfer.
  if (r->corps.size() + n > r->plafond) {
    r->trop = true;
    return 0;  // curl stops the transfer with CURLE_WRITE_ERROR
  }
  r->corps.append(p, n);
  return n;
}

// Called once per header line; a status line starts a new answer (an interim 100, for one), so
// only the last answer's headers are kept.
std::size_t RecevoirEnTete(char* p, std::size_t taille, std::size_t nombre, void* donnee) {
  auto* r = static_cast<Reception*>(donnee);
  const std::size_t n = taille * nombre;
  std::string_view ligne(p, n);
  if (ligne.starts_with("HTTP/")) {
    r->entetes.clear();
    return n;
  }
  const auto deux = ligne.find(':');
  // The blank line that ends the headers has no colon and is passed over here. Returning n tells
  // curl the line was consumed; a smaller count would abort the transfer.
  if (deux == std::string_view::npos) { return n; }
  // Bounds what a server can make this list hold: fields past the 200th are dropped and the call
  // still succeeds.
  if (r->entetes.size() < 200) {
    r->entetes.emplace_back(std::string(RognerASCII(ligne.substr(0, deux))),
                            std::string(RognerASCII(ligne.substr(deux + 1))));
  }
  return n;
}

// The address without its query: a query may carry a code or a token that must not reach the log.
std::string SansRequete(std::string_view url) {
  // Without a "?" find gives npos, which min turns into the full length.
  return std::string(url.substr(0, std::min(url.find('?'), url.size())));
}

}  // namespace

std::string ReponseHttp::EnTete(std::string_view nom) const {
  for (const auto& [n, v] : EnTetes) {
    if (EgalSansCasse(n, nom)) { return v; }
  }
  return {};
}

std::string EncoderFormulaire(const ChampsHttp& champs) {
  std::string s;
  for (const auto& [nom, valeur] : champs) {
    if (!s.empty()) { s.push_back('&'); }
    s += EncoderComposant(nom);
    s.push_back('=');
    s += EncoderComposant(valeur);
  }
  return s;
}

ClientHttp::ClientHttp(ParametresHttp p) : p_(p) {}

std::expected<ReponseHttp, Erreur> ClientHttp::Get(const Contexte& ctx, std::string_view url,
                                                   const ChampsHttp& entetes) const {
  return Appeler(ctx, url, nullptr, {}, entetes);
}

std::expected<ReponseHttp, Erreur> ClientHttp::PostFormulaire(const Contexte& ctx, std::string_view url,
                                                              const ChampsHttp& champs,
                                                              const ChampsHttp& entetes) const {
  // Kept in a local until Appeler returns, because curl is given a pointer to these bytes and not
  // a copy.
  const std::string corps = EncoderFormulaire(champs);
  return Appeler(ctx, url, &corps, "application/x-www-form-urlencoded", entetes);
}

std::expected<ReponseHttp, Erreur> ClientHttp::PostJSON(const Contexte& ctx, std::string_view url,
                                                        const std::string& json, const ChampsHttp& entetes) const {
  return Appeler(ctx, url, &json, "application/json", entetes);
}

std::expected<ReponseHttp, Erreur> ClientHttp::Put(const Contexte& ctx, std::string_view url, const std::string& corps,
                                                   std::string_view typeCorps, const ChampsHttp& entetes) const {
  return Appeler(ctx, url, &corps, typeCorps, entetes, "PUT");
}

std::expected<ReponseHttp, Erreur> ClientHttp::Appeler(const Contexte& ctx, std::string_view url,
                                                       const std::string* corps, std::string_view typeCorps,
                                                       const ChampsHttp& entetes, std::string_view methode) const {
  // With no explicit method the body pointer decides: null means GET, while a pointer to an empty
  // string is still a POST.
  const std::string verbe(!methode.empty() ? methode : corps ? "POST" : "GET");
  const std::string quoi = fmt::format("{} {}", verbe, SansRequete(url));

  auto total = p_.DelaiTotal;
  if (auto reste = ctx.Reste()) {
    // With 15 s configured and 4 s left in the context, the call gets 4 s. The cast cuts to whole
    // milliseconds, so a remainder under 1 ms becomes zero and is refused just below.
    total = std::min(total, std::chrono::duration_cast<std::chrono::milliseconds>(*reste));
  }
  // curl reads 0 as "no time-out": a spent deadline must fail here instead.
  if (total <= std::chrono::milliseconds::zero()) { return std::unexpected(Erreur(quoi + " : délai dépassé")); }

  // Declared before the handle so that it is destroyed after it: curl may write its error detail
  // here for as long as the handle uses the buffer.
  char tamponErreur[CURL_ERROR_SIZE] = {};
  PoigneeCurl h =
      OuvrirCurl({.DelaiConnexion = std::min(p_.DelaiConnexion, total), .DelaiTotal = total}, tamponErreur);
  if (!h) { return std::unexpected(Erreur(quoi + " : poignée curl indisponible")); }

  curl_slist* brute = nullptr;
  auto ajouter = [&brute](const std::string& ligne) {
    // A failed append returns null and leaves the existing list intact, so brute is replaced only
    // on success and can still be freed.
    curl_slist* suite = curl_slist_append(brute, ligne.c_str());
    if (!suite) { return false; }
    brute = suite;
    return true;
  };
  bool complet = true;
  for (const auto& [nom, valeur] : entetes) {
    // A CR or LF would let a value start a header of its own.
    if (nom.find_first_of("\r\n:") != std::string::npos || valeur.find_first_of("\r\n") != std::string::npos) {
      // No smart pointer owns the list yet, so this early return frees it by hand.
      curl_slist_free_all(brute);
      return std::unexpected(Erreur(quoi + " : en-tête invalide"));
    }
    complet = complet && ajouter(fmt::format("{}: {}", nom, valeur));
  }
  if (corps) { complet = complet && ajouter(fmt::format("Content-Type: {}", typeCorps)); }
  // No "Expect: 100-continue" round trip for a small body.
  complet = complet && ajouter("Expect:");
  // Owns the list from here on. curl does not copy it, so it must stay alive until the transfer is
  // over.
  std::unique_ptr<curl_slist, LibererListe> liste(brute);
  if (!complet) { return std::unexpected(Erreur(quoi + " : mémoire insuffisante")); }

  // A string_view need not end with a NUL, which curl expects of the address.
  const std::string adresse(url);
  Reception recu;
  recu.plafond = p_.PlafondCorps;

  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, adresse.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, liste.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &RecevoirCorps);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &recu);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &RecevoirEnTete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &recu);
  if (corps) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying. The explicit size on the next line lets a body
    // holding NUL bytes go out whole.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corps->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps->size()));
  }
  // For PUT, the POST options above still supply the body, and this replaces only the verb on the
  // request line.
  if (!methode.empty()) { curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verbe.c_str()); }

  const CURLcode code = curl_easy_perform(c);
  // Tested before the curl code: stopping in RecevoirCorps also yields CURLE_WRITE_ERROR, whose
  // text would hide the real reason.
  if (recu.trop) {
    return std::unexpected(Erreur(fmt::format("{} : réponse de plus de {} octets", quoi, p_.PlafondCorps)));
  }
  if (code != CURLE_OK) {
    return std::unexpected(Erreur(fmt::format("{} : {}", quoi, DetailCurl(code, tamponErreur))));
  }
  ReponseHttp r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Statut);
  r.EnTetes = std::move(recu.entetes);
  r.Corps = std::move(recu.corps);
  return r;
}

}  // namespace plateforme

/*
 * Signs and sends S3 requests over libcurl, one blocking transfer per call, and turns the answers
 * into values or errors. The methods that reach the store describe their request in a Demande and
 * hand it to Echanger, which bounds the time, signs, sends, collects the body through Recevoir and
 * sorts the outcome by status. Listing and multi-object delete then pass the body to the XML
 * readers. Presigner sends nothing and only computes an address.
 */
#include "plateforme/client/s3.hpp"

#include <curl/curl.h>
#include <fmt/core.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "internal/socle/contexte.hpp"
#include "internal/socle/secrets.hpp"
#include "plateforme/client/poignee_curl.hpp"

namespace plateforme {
namespace {

// Enough for the store's XML error document; anything longer is cut.
constexpr std::size_t kPlafondErreur = 16 * 1024;

struct LibererListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What Recevoir carries from one block of a body to the next: the handle it asks for the status,
// the bound, the bytes kept so far, and whether any were turned away.
struct Reception {
  CURL* poignee = nullptr;
  std::size_t plafondSucces = 0;
  std::string corps{};
  bool coupe = false;
};

// A successful body is kept up to its bound; an error body only up to kPlafondErreur. Returning
// less than offered makes curl stop reading, which is how a ranged read closes early.
std::size_t Recevoir(char* p, std::size_t taille, std::size_t nombre, void* donnee) {
  auto* r = static_cast<Reception*>(donnee);
  const std::size_t n = taille * nombre;
  long statut = 0;
  // The status line comes before the body, so the status is known by the time a block arrives and
  // can choose the bound.
  curl_easy_getinfo(r->poignee, CURLINFO_RESPONSE_CODE, &statut);
  const std::size_t plafond = (statut >= 200 && statut < 300) ? r->plafondSucces : kPlafondErreur;
  // The min keeps this unsigned subtraction from wrapping. With a bound of 10 and 8 bytes kept,
  // place is 2: a block of 5 is cut to 2 and marked as cut, while a block of 2 fits exactly and is
  // not.
  const std::size_t place = plafond - std::min(plafond, r->corps.size());
  if (n > place) {
    r->corps.append(p, place);
    r->coupe = true;
    return place;
  }
  r->corps.append(p, n);
  return n;
}

// Returns the raw text between the first opening tag and the closing tag after it, at most 200
// bytes, or an empty string when either is absent, as can happen in an error body cut at its
// bound. Entities stay undecoded: the text only feeds an error message.
std::string ElementXML(std::string_view xml, std::string_view nom) {
  const std::string ouvre = fmt::format("<{}>", nom), ferme = fmt::format("</{}>", nom);
  auto debut = xml.find(ouvre);
  if (debut == std::string_view::npos) { return {}; }
  debut += ouvre.size();
  auto fin = xml.find(ferme, debut);
  if (fin == std::string_view::npos) { return {}; }
  return std::string(xml.substr(debut, std::min<std::size_t>(fin - debut, 200)));
}

struct Resultat {
  long statut = 0;
  std::string corps{};
  // The announced Content-Length, not the size of corps; -1 when the answer gives none.
  std::int64_t longueur = -1;
  std::string typeContenu{};
};

// What one request sends: its method, its decoded path ("/bucket" or "/bucket/key") and query,
// the headers signed beside host, and its body.
struct Demande {
  std::string_view methode{};
  std::string chemin{};
  PairesSigV4 requete{};
  PairesSigV4 entetes{};
  // Not owned, null when there is no body. The string must stay alive and unchanged until Echanger
  // returns.
  const std::string* corps = nullptr;
  std::size_t plafondSucces = kPlafondErreur;  // a longer successful body fails the call...
  bool prefixeSeulement = false;               // ...unless its first bytes are all the caller wants
  std::string quoi{};                          // what the errors name
};

// Sends one request and waits for its answer. A 2xx status gives a Resultat; other failures give
// an error that begins with d.quoi, and a 404 also carries ErrS3Introuvable so that a caller can
// tell an absent object from a store in trouble.
std::expected<Resultat, Erreur> Echanger(const ParametresS3& p, const Contexte& ctx, const Demande& d) {
  const std::string& quoi = d.quoi;
  auto total = p.DelaiTotal;
  if (auto reste = ctx.Reste()) {
    // The cast truncates, so less than a millisecond left becomes 0 and is refused just below.
    total = std::min(total, std::chrono::duration_cast<std::chrono::milliseconds>(*reste));
  }
  // curl reads 0 as "no time-out": a spent deadline must fail here instead.
  if (total <= std::chrono::milliseconds::zero()) { return std::unexpected(Erreur(quoi + " : délai dépassé")); }

  char tamponErreur[CURL_ERROR_SIZE] = {};
  // The connection may not take longer than the whole call: with settings of 5 s and 30 s and 2 s
  // left in the context, both time-outs become 2 s.
  PoigneeCurl h =
      OuvrirCurl({.DelaiConnexion = std::min(p.DelaiConnexion, total), .DelaiTotal = total}, tamponErreur);
  if (!h) { return std::unexpected(Erreur(quoi + " : poignée curl indisponible")); }

  // The address needs the path encoded, while SignerEnTetes is given it decoded. Both must
  // describe the same path and query, or the store refuses the signature.
  std::string url = fmt::format("{}://{}{}", p.Point.Schema, p.Point.Hote, EncoderSigV4(d.chemin, true));
  if (!d.requete.empty()) { url += "?" + RequeteCanoniqueSigV4(d.requete); }
  const std::string hashCorps = d.corps ? Sha256Hex(*d.corps) : std::string(kHashCorpsVide);
  PairesSigV4 signes = SignerEnTetes(d.methode, p.Point.Hote, d.chemin, d.requete, d.entetes, hashCorps,
                                     p.Identifiants, std::chrono::system_clock::now());
  // These headers were given to the signer, so they must go out with the same values.
  signes.insert(signes.end(), d.entetes.begin(), d.entetes.end());
  // A body goes at once: waiting for "100 Continue" would cost a round trip, or a second.
  if (d.corps) { signes.emplace_back("Expect", ""); }
  curl_slist* brute = nullptr;
  for (const auto& [nom, valeur] : signes) {
    // libcurl reads a name followed by a bare colon as an order to drop that header, which is how
    // Expect is held back. An entry with an empty value is therefore not sent at all.
    const std::string ligne = valeur.empty() ? nom + ":" : fmt::format("{}: {}", nom, valeur);
    // The result goes into a second variable because a failed append returns null and leaves the
    // existing list to be freed by its owner.
    curl_slist* suite = curl_slist_append(brute, ligne.c_str());
    if (!suite) {
      curl_slist_free_all(brute);
      return std::unexpected(Erreur(quoi + " : mémoire insuffisante"));
    }
    brute = suite;
  }
  // libcurl keeps this pointer without copying the list, so the list must outlive the transfer.
  std::unique_ptr<curl_slist, LibererListe> entetes(brute);

  Reception recu;
  recu.poignee = h.get();
  recu.plafondSucces = d.plafondSucces;

  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Recevoir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &recu);
  // A HEAD answer may announce a Content-Length but has no body; without this option libcurl would
  // wait for those bytes.
  if (d.methode == "HEAD") { curl_easy_setopt(c, CURLOPT_NOBODY, 1L); }
  if (d.methode == "DELETE") { curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE"); }
  if (d.corps) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes. The explicit size that follows spares it from measuring
    // the body up to its first NUL.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, d.corps->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(d.corps->size()));
  }

  CURLcode code = curl_easy_perform(c);
  Resultat r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.statut);
  const bool succes = r.statut >= 200 && r.statut < 300;
  // A write error after a cut comes from Recevoir's own short return, so the answer is still used.
  // Any other code is a failed transfer, even if a 200 status had already arrived.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && recu.coupe)) {
    return std::unexpected(Erreur(fmt::format("{} : {}", quoi, DetailCurl(code, tamponErreur))));
  }
  // An error body that was cut goes on: its beginning can still hold the code looked for below.
  if (recu.coupe && succes && !d.prefixeSeulement) {
    return std::unexpected(Erreur(fmt::format("{} : réponse au-delà de {} octets", quoi, d.plafondSucces)));
  }
  curl_off_t longueur = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &longueur);
  r.longueur = static_cast<std::int64_t>(longueur);
  char* type = nullptr;
  // The text belongs to the handle, so it is copied before the handle is released; it is null when
  // the answer names no type.
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  if (type) { r.typeContenu = type; }
  r.corps = std::move(recu.corps);

  if (succes) { return r; }
  // Passed on as a result because LireDebut, which knows the range it asked for, gives this status
  // its meaning.
  if (d.prefixeSeulement && r.statut == 416) { return r; }
  std::string detail = fmt::format("{} : statut {}", quoi, r.statut);
  // A 403 whose body holds the code AccessDenied reads "S3 GET b/k : statut 403 (AccessDenied :
  // ...)". A HEAD answer has no body, so its error shows the status alone.
  if (std::string codeS3 = ElementXML(r.corps, "Code"); !codeS3.empty()) {
    detail += fmt::format(" ({}", codeS3);
    if (std::string message = ElementXML(r.corps, "Message"); !message.empty()) { detail += " : " + message; }
    detail += ")";
  } else if (r.statut >= 300 && r.statut < 400) {
    detail += " (redirection non suivie)";
  }
  if (r.statut == 404) { return std::unexpected(Erreur(ErrS3Introuvable, std::move(detail))); }
  return std::unexpected(Erreur(std::move(detail)));
}

// The key is put in as it is, since Echanger encodes the path. The method is kept as a view, so
// its text must outlive the request; the callers pass literals.
Demande surObjet(std::string_view methode, std::string_view bucket, std::string_view cle) {
  return Demande{.methode = methode,
                 .chemin = fmt::format("/{}/{}", bucket, cle),
                 .quoi = fmt::format("S3 {} {}/{}", methode, bucket, cle)};
}

// The Content-MD5 of a body: its digest in base64.
std::string Md5Base64(std::string_view corps) {
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  EVP_Digest(corps.data(), corps.size(), empreinte, &taille, EVP_md5(), nullptr);
  return EncoderBase64(std::string_view(reinterpret_cast<const char*>(empreinte), taille));
}

}  // namespace

ClientS3::ClientS3(ParametresS3 p) : p_(std::move(p)) {}

std::string ClientS3::Presigner(std::string_view methode, std::string_view bucket, std::string_view cle,
                                std::chrono::seconds ttl, std::chrono::system_clock::time_point t,
                                const PairesSigV4& requete, const PairesSigV4& entetes) const {
  return PresignerURL(methode, p_.Point, bucket, cle, p_.Identifiants, t, ttl, requete, entetes);
}

std::expected<TeteS3, Erreur> ClientS3::Tete(const Contexte& ctx, std::string_view bucket, std::string_view cle) const {
  auto r = Echanger(p_, ctx, surObjet("HEAD", bucket, cle));
  if (!r) { return std::unexpected(r.error()); }
  // Without this check the -1 of an unknown length would be returned as a size.
  if (r->longueur < 0) {
    return std::unexpected(Erreur(fmt::format("S3 HEAD {}/{} : réponse sans Content-Length", bucket, cle)));
  }
  return TeteS3{.TailleOctets = r->longueur, .TypeContenu = std::move(r->typeContenu)};
}

std::expected<std::string, Erreur> ClientS3::LireDebut(const Contexte& ctx, std::string_view bucket,
                                                       std::string_view cle, std::size_t n) const {
  Demande d = surObjet("GET", bucket, cle);
  // "bytes=0--1" does not exist: an empty read still asks for one byte and keeps none.
  d.entetes.emplace_back("Range", fmt::format("bytes=0-{}", n == 0 ? 0 : n - 1));
  // A store that ignores the range and sends the whole object is stopped by this bound, and
  // prefixeSeulement turns the cut into a success. With n = 0 the bound is 0, so the single byte
  // asked for is dropped.
  d.plafondSucces = n;
  d.prefixeSeulement = true;
  auto r = Echanger(p_, ctx, d);
  if (!r) { return std::unexpected(r.error()); }
  // 416 to a range starting at 0 means the object is empty.
  if (r->statut == 416) { return std::string(); }
  return std::move(r->corps);
}

std::expected<void, Erreur> ClientS3::Supprimer(const Contexte& ctx, std::string_view bucket,
                                                std::string_view cle) const {
  // S3 also answers with success when the key does not exist, so success does not prove that there
  // was an object to delete.
  auto r = Echanger(p_, ctx, surObjet("DELETE", bucket, cle));
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<PageListeeS3, Erreur> ClientS3::Lister(const Contexte& ctx, std::string_view bucket,
                                                     std::string_view prefixe, std::string_view suite, int max) const {
  Demande d{.methode = "GET",
            .chemin = fmt::format("/{}", bucket),
            .requete = {{"list-type", "2"}, {"max-keys", std::to_string(max)}, {"prefix", std::string(prefixe)}},
            // A page of 1,000 keys with their sizes, dates and tags, with room to spare.
            .plafondSucces = 4 * 1024 * 1024,
            .quoi = fmt::format("S3 GET {} (liste de {})", bucket, prefixe)};
  if (!suite.empty()) { d.requete.emplace_back("continuation-token", std::string(suite)); }
  auto r = Echanger(p_, ctx, d);
  if (!r) { return std::unexpected(r.error()); }
  auto page = LirePageListeeS3(r->corps);
  if (!page) { return std::unexpected(Erreur(fmt::format("{} : {}", d.quoi, page.error()))); }
  return std::move(*page);
}

std::expected<std::vector<RefusDeRetraitS3>, Erreur> ClientS3::SupprimerLot(
    const Contexte& ctx, std::string_view bucket, const std::vector<std::string>& cles) const {
  // One string serves for the MD5, the signature and the transfer, so the three agree; it must
  // live until Echanger returns.
  const std::string corps = CorpsRetraitS3(cles);
  Demande d{.methode = "POST",
            .chemin = fmt::format("/{}", bucket),
            .requete = {{"delete", ""}},
            .entetes = {{"Content-MD5", Md5Base64(corps)}, {"Content-Type", "application/xml"}},
            .corps = &corps,
            // Quiet: only the keys kept are listed, each with its code and message.
            .plafondSucces = 4 * 1024 * 1024,
            .quoi = fmt::format("S3 POST {}?delete ({} clés)", bucket, cles.size())};
  auto r = Echanger(p_, ctx, d);
  if (!r) { return std::unexpected(r.error()); }
  // A successful status covers the request, not each key: refusals are listed in the body. An
  // empty vector means that the store reported none.
  auto refus = LireRetraitsRefusesS3(r->corps);
  if (!refus) { return std::unexpected(Erreur(fmt::format("{} : {}", d.quoi, refus.error()))); }
  return std::move(*refus);
}

}  // namespace plateforme

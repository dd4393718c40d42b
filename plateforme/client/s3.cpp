#include "plateforme/client/s3.hpp"

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <memory>

#include "internal/socle/contexte.hpp"
#include "plateforme/client/poignee_curl.hpp"

namespace plateforme {
namespace {

// Enough for the store's XML error document; anything longer is cut.
constexpr std::size_t kPlafondErreur = 16 * 1024;

struct LibererListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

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
  curl_easy_getinfo(r->poignee, CURLINFO_RESPONSE_CODE, &statut);
  const std::size_t plafond = (statut >= 200 && statut < 300) ? r->plafondSucces : kPlafondErreur;
  const std::size_t place = plafond - std::min(plafond, r->corps.size());
  if (n > place) {
    r->corps.append(p, place);
    r->coupe = true;
    return place;
  }
  r->corps.append(p, n);
  return n;
}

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
  std::int64_t longueur = -1;
  std::string typeContenu{};
};

enum class Verbe { Tete, Lire, Supprimer };

std::string_view NomVerbe(Verbe v) {
  switch (v) {
    case Verbe::Tete: return "HEAD";
    case Verbe::Lire: return "GET";
    case Verbe::Supprimer: return "DELETE";
  }
  return "GET";
}

std::expected<Resultat, Erreur> Echanger(const ParametresS3& p, const Contexte& ctx, Verbe verbe, std::string_view bucket,
                                        std::string_view cle, std::size_t n) {
  const std::string_view methode = NomVerbe(verbe);
  const std::string quoi = fmt::format("S3 {} {}/{}", methode, bucket, cle);

  auto total = p.DelaiTotal;
  if (auto reste = ctx.Reste()) {
    total = std::min(total, std::chrono::duration_cast<std::chrono::milliseconds>(*reste));
  }
  // curl reads 0 as "no time-out": a spent deadline must fail here instead.
  if (total <= std::chrono::milliseconds::zero()) { return std::unexpected(Erreur(quoi + " : délai dépassé")); }

  char tamponErreur[CURL_ERROR_SIZE] = {};
  PoigneeCurl h =
      OuvrirCurl({.DelaiConnexion = std::min(p.DelaiConnexion, total), .DelaiTotal = total}, tamponErreur);
  if (!h) { return std::unexpected(Erreur(quoi + " : poignée curl indisponible")); }

  const std::string chemin = fmt::format("/{}/{}", bucket, cle);
  const std::string url = fmt::format("{}://{}{}", p.Point.Schema, p.Point.Hote, EncoderSigV4(chemin, true));
  PairesSigV4 autres;
  if (verbe == Verbe::Lire) {
    // "bytes=0--1" does not exist: an empty read still asks for one byte and keeps none.
    autres.emplace_back("Range", fmt::format("bytes=0-{}", n == 0 ? 0 : n - 1));
  }
  PairesSigV4 signes = SignerEnTetes(methode, p.Point.Hote, chemin, {}, autres, kHashCorpsVide, p.Identifiants,
                                     std::chrono::system_clock::now());
  signes.insert(signes.end(), autres.begin(), autres.end());
  curl_slist* brute = nullptr;
  for (const auto& [nom, valeur] : signes) {
    curl_slist* suite = curl_slist_append(brute, fmt::format("{}: {}", nom, valeur).c_str());
    if (!suite) {
      curl_slist_free_all(brute);
      return std::unexpected(Erreur(quoi + " : mémoire insuffisante"));
    }
    brute = suite;
  }
  std::unique_ptr<curl_slist, LibererListe> entetes(brute);

  Reception recu;
  recu.poignee = h.get();
  recu.plafondSucces = verbe == Verbe::Lire ? n : kPlafondErreur;

  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Recevoir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &recu);
  if (verbe == Verbe::Tete) { curl_easy_setopt(c, CURLOPT_NOBODY, 1L); }
  if (verbe == Verbe::Supprimer) { curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE"); }

  CURLcode code = curl_easy_perform(c);
  Resultat r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.statut);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && recu.coupe)) {
    return std::unexpected(Erreur(fmt::format("{} : {}", quoi, DetailCurl(code, tamponErreur))));
  }
  curl_off_t longueur = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &longueur);
  r.longueur = static_cast<std::int64_t>(longueur);
  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  if (type) { r.typeContenu = type; }
  r.corps = std::move(recu.corps);

  if (r.statut >= 200 && r.statut < 300) { return r; }
  if (verbe == Verbe::Lire && r.statut == 416) { return r; }
  std::string detail = fmt::format("{} : statut {}", quoi, r.statut);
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

}  // namespace

ClientS3::ClientS3(ParametresS3 p) : p_(std::move(p)) {}

std::string ClientS3::Presigner(std::string_view methode, std::string_view bucket, std::string_view cle,
                                std::chrono::seconds ttl, std::chrono::system_clock::time_point t,
                                const PairesSigV4& requete, const PairesSigV4& entetes) const {
  return PresignerURL(methode, p_.Point, bucket, cle, p_.Identifiants, t, ttl, requete, entetes);
}

std::expected<TeteS3, Erreur> ClientS3::Tete(const Contexte& ctx, std::string_view bucket, std::string_view cle) const {
  auto r = Echanger(p_, ctx, Verbe::Tete, bucket, cle, 0);
  if (!r) { return std::unexpected(r.error()); }
  if (r->longueur < 0) {
    return std::unexpected(Erreur(fmt::format("S3 HEAD {}/{} : réponse sans Content-Length", bucket, cle)));
  }
  return TeteS3{.TailleOctets = r->longueur, .TypeContenu = std::move(r->typeContenu)};
}

std::expected<std::string, Erreur> ClientS3::LireDebut(const Contexte& ctx, std::string_view bucket,
                                                       std::string_view cle, std::size_t n) const {
  auto r = Echanger(p_, ctx, Verbe::Lire, bucket, cle, n);
  if (!r) { return std::unexpected(r.error()); }
  // 416 to a range starting at 0 means the object is empty.
  if (r->statut == 416) { return std::string(); }
  return std::move(r->corps);
}

std::expected<void, Erreur> ClientS3::Supprimer(const Contexte& ctx, std::string_view bucket,
                                                std::string_view cle) const {
  auto r = Echanger(p_, ctx, Verbe::Supprimer, bucket, cle, 0);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace plateforme

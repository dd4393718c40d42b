#include "plateforme/client/smtp.hpp"

#include "plateforme/client/curl_init.hpp"
#include "plateforme/client/poignee_curl.hpp"
#include "internal/socle/ascii.hpp"
#include "internal/socle/masquage.hpp"
#include "internal/socle/secrets.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace plateforme {
namespace {

struct LibererURL {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct LibererListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What one exchange learns on the way, read back once curl_easy_perform returns.
struct Echange {
  std::string_view texte{};
  std::size_t envoye = 0;
  bool authEnvoye = false;
  bool authAcceptee = false;
  bool sansAuthentification = false;
  // What a relay may echo of our AUTH line: the password, and the PLAIN string as it went out.
  std::string_view motDePasse{};
  std::string plainBase64{};
  std::string derniereReponse{};
};

// A reply bound for an error (and so for a log line) with the credentials masked. The PLAIN string
// is masked without its padding, so an echo with or without it leaves nothing readable.
std::string ReponseMasquee(const Echange& e, std::string_view reponse) {
  return MasquerSecrets(reponse, {e.motDePasse, e.plainBase64});
}

bool CommencePar(std::string_view s, std::string_view prefixe) {
  return s.size() >= prefixe.size() && s.substr(0, prefixe.size()) == prefixe;
}

bool Chiffres(std::string_view s, std::size_t min, std::size_t max) {
  return s.size() >= min && s.size() <= max &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A reply to or after our AUTH line as its codes only: the reply code and, when the relay gives one,
// the enhanced status code ("535 5.7.8"). Its text may carry whatever the relay read of the
// credentials, cut, re-encoded or upper-cased, in a spelling no mask can know.
std::string CodesDeLaReponse(std::string_view ligne) {
  if (ligne.size() < 3 || !Chiffres(ligne.substr(0, 3), 3, 3) ||
      (ligne.size() > 3 && ligne[3] != ' ' && ligne[3] != '-')) {
    return "sans code";
  }
  std::string codes(ligne.substr(0, 3));
  // RFC 3463: class.subject.detail, the class one digit, the others one to three.
  std::string_view reste = ligne.size() > 4 ? ligne.substr(4) : std::string_view();
  const std::string_view mot = reste.substr(0, reste.find(' '));
  const auto point1 = mot.find('.');
  const auto point2 = point1 == std::string_view::npos ? point1 : mot.find('.', point1 + 1);
  if (point2 != std::string_view::npos && point1 == 1 && (mot[0] == '2' || mot[0] == '4' || mot[0] == '5') &&
      Chiffres(mot.substr(2, point2 - 2), 1, 3) && Chiffres(mot.substr(point2 + 1), 1, 3)) {
    codes.append(" ").append(mot);
  }
  return codes;
}

// Watches the commands and replies. libcurl silently skips authentication when the relay offers no
// AUTH extension; this is how we know whether the relay really accepted our credentials. Outgoing
// lines carry the credentials: they are looked at, never kept.
int Observer(CURL*, curl_infotype type, char* donnees, std::size_t taille, void* utilisateur) {
  auto* e = static_cast<Echange*>(utilisateur);
  std::string_view ligne(donnees, taille);
  if (type == CURLINFO_HEADER_OUT) {
    if (CommencePar(ligne, "AUTH ")) { e->authEnvoye = true; }
  } else if (type == CURLINFO_HEADER_IN) {
    while (!ligne.empty() && (ligne.back() == '\n' || ligne.back() == '\r')) { ligne.remove_suffix(1); }
    if (e->authEnvoye && CommencePar(ligne, "235")) { e->authAcceptee = true; }
    // From AUTH on, codes only; before it, masked whole, then cut: a cut first could leave a piece of
    // a secret no spelling matches.
    e->derniereReponse = e->authEnvoye ? CodesDeLaReponse(ligne) : ReponseMasquee(*e, ligne).substr(0, 200);
  }
  return 0;
}

// Called only once the relay has accepted DATA: the last moment to hold the message back.
std::size_t Lire(char* tampon, std::size_t taille, std::size_t nombre, void* utilisateur) {
  auto* e = static_cast<Echange*>(utilisateur);
  if (!e->authAcceptee) {
    e->sansAuthentification = true;
    return CURL_READFUNC_ABORT;
  }
  const std::size_t n = std::min(taille * nombre, e->texte.size() - e->envoye);
  std::memcpy(tampon, e->texte.data() + e->envoye, n);
  e->envoye += n;
  return n;
}

bool SautOuNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Every line ends with CR LF on the wire; a bare LF or a bare CR is a line end too.
std::string LignesCRLF(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 32);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      r += "\r\n";
      if (i + 1 < s.size() && s[i + 1] == '\n') { ++i; }
    } else if (s[i] == '\n') {
      r += "\r\n";
    } else {
      r += s[i];
    }
  }
  return r;
}

std::unique_ptr<CURLU, LibererURL> AdresseRelais(const ParametresSMTP& p) {
  std::unique_ptr<CURLU, LibererURL> u(curl_url());
  if (!u) { return nullptr; }
  std::string hote = p.Hote;
  if (hote.find(':') != std::string::npos && hote.front() != '[') { hote = "[" + hote + "]"; }
  const std::string port = std::to_string(p.Port);
  // The path is the name given in EHLO.
  if (curl_url_set(u.get(), CURLUPART_SCHEME, "smtp", 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_HOST, hote.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_PATH, "/localhost", 0) != CURLUE_OK) {
    return nullptr;
  }
  return u;
}

}  // namespace

bool RelaisLocal(std::string_view hote) {
  if (EgalSansCasse(hote, "localhost")) { return true; }
  if (hote.size() >= 2 && hote.front() == '[' && hote.back() == ']') { hote = hote.substr(1, hote.size() - 2); }
  const std::string h(hote);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) { return (ntohl(v4.s_addr) >> 24) == 127; }
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) { return IN6_IS_ADDR_LOOPBACK(&v6); }
  return false;
}

std::expected<void, Erreur> EnvoyerSMTP(const ParametresSMTP& p, std::string_view expediteurEnveloppe,
                                        std::string_view destinataire, std::string_view texte) {
  // A line break here would let the address write SMTP commands of its own.
  if (SautOuNul(expediteurEnveloppe) || SautOuNul(destinataire)) {
    return std::unexpected(Erreur("adresse d'enveloppe avec un retour à la ligne ou un octet nul"));
  }
  if (p.Hote.empty()) { return std::unexpected(Erreur("relais sans nom d'hôte")); }
  if (p.Port == 0) { return std::unexpected(Erreur("relais sans port")); }
  InitialiserCurl();
  auto adresse = AdresseRelais(p);
  if (!adresse) { return std::unexpected(Erreur(fmt::format("nom de relais invalide « {} »", p.Hote))); }
  char tamponErreur[CURL_ERROR_SIZE] = {};
  PoigneeCurl c = OuvrirCurl(
      {.Protocoles = ProtocolesCurl::Courrier, .DelaiConnexion = p.DelaiConnexion, .DelaiTotal = p.DelaiTotal},
      tamponErreur);
  if (!c) { return std::unexpected(Erreur("libcurl : poignée indisponible")); }

  const std::string message = LignesCRLF(texte);
  const std::string expediteur(expediteurEnveloppe);
  std::unique_ptr<curl_slist, LibererListe> destinataires(
      curl_slist_append(nullptr, std::string(destinataire).c_str()));
  if (!destinataires) { return std::unexpected(Erreur("libcurl : mémoire épuisée")); }
  Echange e;
  e.texte = message;
  e.motDePasse = p.MotDePasse;
  // libcurl's AUTH PLAIN: no authorisation identity, then the user and the password.
  if (!p.MotDePasse.empty()) {
    e.plainBase64 =
        EncoderBase64(std::string(1, '\0') + p.Utilisateur + std::string(1, '\0') + p.MotDePasse,
                      Base64::StandardSansRemplissage);
  }

  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_CURLU, adresse.get());
  // Encryption whenever offered; a relay elsewhere than this host must offer it, since the
  // credentials would otherwise cross the network in clear.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(RelaisLocal(p.Hote) ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!p.FichierAC.empty()) { curl_easy_setopt(h, CURLOPT_CAINFO, p.FichierAC.c_str()); }
  curl_easy_setopt(h, CURLOPT_USERNAME, p.Utilisateur.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, p.MotDePasse.c_str());
  curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, expediteur.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, destinataires.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &Lire);
  curl_easy_setopt(h, CURLOPT_READDATA, &e);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // The debug hook only runs in verbose mode; nothing is printed, the hook takes every line.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Observer);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &e);

  const CURLcode code = curl_easy_perform(h);
  if (e.sansAuthentification) {
    return std::unexpected(Erreur(
        fmt::format("relais {}:{} : aucune authentification AUTH PLAIN acceptée, message retenu", p.Hote, p.Port)));
  }
  if (code != CURLE_OK) {
    std::string detail = ReponseMasquee(e, DetailCurl(code, tamponErreur));
    if (!e.derniereReponse.empty()) { detail += fmt::format(" (dernière réponse : {})", e.derniereReponse); }
    return std::unexpected(Erreur(fmt::format("relais {}:{} : {}", p.Hote, p.Port, detail)));
  }
  // The hold-back in Lire only runs when there is text to read; this covers the rest.
  if (!e.authAcceptee) {
    return std::unexpected(Erreur(fmt::format("relais {}:{} : aucune authentification acceptée", p.Hote, p.Port)));
  }
  return {};
}

}  // namespace plateforme

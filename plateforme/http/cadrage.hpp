#pragma once
// What the listener reads and writes on the wire, without a socket: which request headers one
// reading only allows, the split of a target, an answer as it goes out, the listener's own answers
// (400, 413, 431, 500, 503) and their cross-origin lines. Seen by the listener's files alone,
// which already speak Beast; the rest of the code knows only Requete and Reponse.
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/http.hpp"
#include "plateforme/http/reglages.hpp"

namespace plateforme::ecoute {

using EnTeteDeRequete = boost::beast::http::request_header<>;

// An answer whole as it goes on the wire: the status line and header, then the body, sent together
// without copying the body behind the header.
struct Sortie {
  std::string tete{};
  std::string corps{};
  std::shared_ptr<const void> garde{};  // keeps `partage` alive until it is written
  std::string_view partage{};           // after corps
};

// How a request wants its answer: HEAD (no body), kept connection, HTTP/1.0 keep-alive spelled out.
struct Forme {
  bool head = false;
  bool garder = true;
  bool http10 = false;
};

// The target split: the raw path, the decoded one, the query string without "?".
struct CibleLue {
  std::string CheminBrut{}, Chemin{}, ChaineRequete{};
};

// Header lines as they go on the wire: names that are not tokens dropped, CR and LF out of values.
std::string Lignes(const EnTetes& entetes);
// "Mon, 02 Jan 2006 15:04:05 GMT", now.
std::string DateHTTP();

// A handler's answer, its body taken. Header values lose their CR and LF, so no handler can split
// an answer in two; names that are not tokens are dropped, and Connection, Transfer-Encoding and
// Content-Length are the listener's.
Sortie Serialiser(Reponse& w, Forme f, bool fermer);
// The head of an answer whose body is not in hand: `longueur` when known (its body waited whole),
// else chunked.
std::string TeteAvantLeCorps(const Reponse& w, Forme f, bool fermer, std::optional<std::size_t> longueur);

// Splits a target into raw path and query; none for a target no route could serve.
std::optional<CibleLue> Cible(std::string_view cible);
// Framing that one reading only allows (see the .cpp).
bool CadrageSur(const EnTeteDeRequete& m);
// A header read whole: its target, or the status line of the 400 that refuses it.
std::expected<CibleLue, std::string_view> ExaminerEnTete(const EnTeteDeRequete& m);
// What a request carries besides its body; the context is the caller's.
void RemplirRequete(Requete& r, const EnTeteDeRequete& m, CibleLue cible, const std::string& distante);

// The most the read buffer may hold (see the .cpp).
std::size_t TamponMax(std::size_t entetesMax);

// Whether a request comes from the front-end origin, byte for byte; for a header that could not be
// parsed whole, from the fields parsed before the fault, else from the lines still in `brut`.
bool Admise(const OrigineCroisee& c, const EnTeteDeRequete& m);
bool AdmiseAvantLEnTete(const OrigineCroisee& c, const EnTeteDeRequete& m, std::string_view brut);
// The origin's header lines on an answer the listener writes (`delai`: it carries Retry-After).
std::string LignesCORS(const OrigineCroisee& c, bool admise, bool delai);
// The same set on an answer built as a handler's, before the handler writes it.
void PoserCORS(Reponse& w, const OrigineCroisee& c, bool admise);

// The listener's own answers, whole, ending their connection; `cors`: the lines above.
std::string Sature(std::string_view cors);  // 503, written without reading the request
// 429: the account's answers not yet taken hold its whole share of the bytes that may wait.
std::string TropEnAttente(std::string_view cors);
std::string ReponseTexte(std::string_view ligne, std::string_view corps, std::string_view cors);
std::string ReponseTropGros(std::string_view message, std::string_view cors);  // 413
// 500 "erreur interne", for an answer that failed before a byte of it went out.
std::string ErreurInterneEntiere(std::string_view cors);

// Runs a handler into `w`, caught, and whether the connection ends. A handler that threw, or whose
// source failed while its body was made, leaves no part of what it wrote: `w` is the 500 "erreur
// interne" instead, as nothing of an answer goes out before its handler is done; one that had
// written something ends its connection after it. `arret`: a graceful stop is under way, read once
// the handler is done, as a stop may begin while it runs.
struct Servie {
  bool fermer = false;
  bool casse = false;  // the handler failed midway
};
Servie Executer(const Handler& h, Reponse& w, const Requete& r, Forme f, const std::atomic<bool>& arret,
                const OrigineCroisee& c, bool admise);
// A route's check on the header alone: the refusal to send, if it wrote one.
std::optional<Sortie> VerifierAvantLeCorps(const Handler& verifier, const Requete& r, bool head,
                                           const OrigineCroisee& c, bool admise);

}  // namespace plateforme::ecoute

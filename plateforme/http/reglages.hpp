#pragma once
// The listener's settings, and what its graceful stop reports: plain records that its parts read
// without the listener itself (serveur.hpp), which is built from them.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "internal/socle/http.hpp"

namespace plateforme {

// The cross-origin headers that let the pages of one front-end origin read this server's answers.
struct OrigineCroisee {
  std::string Origine{};  // the request's Origin must equal it byte for byte; empty: no header at all
  EnTetes Communs{};      // on every answer to that origin
  EnTetes SiDelai{};      // also on an answer that carries Retry-After, so that the page may read it
};

struct OptionsServeur {
  // ":8481" (every interface), "127.0.0.1:0" (an ephemeral port), "[::1]:8481", "localhost:8481".
  std::string Adresse = ":8481";
  // FilsReseau network threads serve the connections; FilsTravail worker threads run the handlers of
  // the routes not marked SansAttente, at most that many at once: with all of them blocked, the
  // network threads still read requests, answer the SansAttente routes and write the 503s.
  unsigned FilsReseau = 2;
  unsigned FilsTravail = 16;
  // Milliseconds rather than seconds so that tests can use short delays; seconds convert implicitly.
  std::chrono::milliseconds DelaiEntetes{
      std::chrono::seconds(10)};  // from a request's first byte (or the connection's start) to its blank line
  std::chrono::milliseconds DelaiCorps{std::chrono::seconds(60)};    // to read a body
  std::chrono::milliseconds DelaiInactivite{std::chrono::seconds(60)};  // between two requests on a kept connection
  // A body must bring at least DebitCorpsMin bytes in every FenetreDebitCorps, else its connection
  // closes: a peer trickling bodies cannot hold the connection slots for the whole body delay. An
  // answer's client must take as much in every such window, and nothing else bounds the answer:
  // one that keeps moving is never cut, however long.
  std::chrono::milliseconds FenetreDebitCorps{std::chrono::seconds(10)};
  std::size_t DebitCorpsMin = 1024;
  std::size_t EntetesMax = 16 * 1024;
  // Of an answer's body, at most this much stays in memory while its reader takes it; the rest
  // waits in an unlinked temporary file, so that a reader that does not read holds little memory.
  std::size_t CorpsEnMemoireMax = 256 * 1024;
  // What a pulled answer makes ahead of its client, beside the socket's own unsent bytes: its next
  // piece is made only once the client has taken the last one.
  std::size_t FenetreTiree = 256 * 1024;
  // The bytes of answers their clients have not taken yet, in memory and on disk together, at most;
  // each account's answers an eighth of it. An answer that would pass either is not held: 503 for
  // the process's bound, 429 for the account's share, both with Retry-After, before its body.
  std::size_t ReponsesOctetsMax = std::size_t{1} << 30;
  // Load bounds. Beyond ConnexionsMax open connections, a new one gets an immediate 503 and is
  // closed; a request complete while RequetesEnAttenteMax others already wait (read whole, not started
  // as FilsTravail handlers run already) gets a 503 at once and its connection ends. Neither waits in a
  // queue that could grow without end.
  std::size_t ConnexionsMax = 1000;
  std::size_t RequetesEnAttenteMax = 256;
  // Near the connection bound (from this percentage of ConnexionsMax on), each new connection
  // closes the one idle the longest, or one whose request header has not come whole within
  // DelaiEntetesSousCharge of its first wait (silent or trickling), or a body or answer stalled (below),
  // the older first; and a
  // connection that goes idle waits only DelaiInactiviteSousCharge for its next request: neither
  // idle kept connections nor slow headers can hold every slot. The 503 above is left for a server
  // whose every connection is busy.
  unsigned SeuilSousChargePourcent = 90;
  std::chrono::milliseconds DelaiInactiviteSousCharge{std::chrono::seconds(5)};
  std::chrono::milliseconds DelaiEntetesSousCharge{std::chrono::seconds(1)};
  // Near the bound too, a connection reading a body or writing an answer whose bytes have not moved
  // (DebitCorpsMin of them) for this long makes room like an idle one: a crowd of trickling bodies
  // or of answers nobody reads cannot hold every slot for a whole window each.
  std::chrono::milliseconds DelaiImmobileSousCharge{std::chrono::seconds(1)};
  // The pool of the routes marked CalculLourd: its threads (0: one per core) and how many of their
  // requests may wait for one. Waiting there holds no thread at all.
  unsigned FilsCalcul = 0;
  std::size_t CalculsEnAttenteMax = 64;
  // The options (body bound and its 413 text) of the route that will serve this method and raw
  // path; the defaults (1 MiB) when unset.
  std::function<OptionsRoute(std::string_view methode, std::string_view chemin)> OptionsPour{};
  // Also on the answers the listener writes itself (its 400, 413, 431, 500 and 503, and a route's
  // refusal on the header alone), which no wrapper of the route table sees: when the request's
  // Origin is that origin, and on the 503 written before a byte of the request is read, as they
  // stand, since they grant nothing that origin does not already have.
  OrigineCroisee CORS{};
};

// What a graceful stop did, once it is over.
struct BilanArret {
  std::size_t Reponses = 0;   // answers written whole after the stop began
  // Kept connections idle within the lead time that carried one more request, served and closed after it.
  std::size_t InactivesServies = 0;
  std::size_t Inactives = 0;  // kept connections closed while they waited for a request
  std::size_t Coupees = 0;    // connections still open at the bound, closed there
  std::size_t HandlersEnCours = 0;  // handlers still running when serving ended (cut at the bound)
};

}  // namespace plateforme

// Raw bytes through what the listener reads and writes, without a socket: the parser with the
// listener's header bound, the framing rules, the target split, the front-end origin found in a
// header cut short, and an answer built from what the request carried. Whatever comes in, an
// accepted target decodes its own raw path, and the answer is one whole header that a strict
// parser reads back with the fields put in and the length of the body sent.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/socle/http.hpp"
#include "plateforme/http/cadrage.hpp"

namespace {

namespace http = boost::beast::http;
using namespace plateforme::ecoute;

void Exiger(bool condition, const char* quoi) {
  if (!condition) {
    std::fprintf(stderr, "fuzz cadrage : %s\n", quoi);
    std::abort();
  }
}

const plateforme::OrigineCroisee kCORS{.Origine = "https://app.example",
                                       .Communs = {{"Access-Control-Allow-Origin", "https://app.example"}},
                                       .SiDelai = {{"Access-Control-Expose-Headers", "Retry-After"}}};

// The answer, read back: a status line, the fields, then exactly the body announced.
void VerifierSortie(const Sortie& s, Forme f, bool fermer, std::size_t champs) {
  http::response_parser<http::empty_body> p;
  p.skip(f.head);
  boost::beast::error_code ec;
  const std::size_t lus = p.put(boost::asio::buffer(s.tete), ec);
  Exiger(!ec && p.is_header_done() && lus == s.tete.size(), "en-tête de réponse illisible");
  const auto& m = p.get();
  Exiger(m.find(http::field::transfer_encoding) == m.end(), "Transfer-Encoding d'un handler");
  Exiger((m.find(http::field::connection) != m.end() && m[http::field::connection] == "close") == fermer,
         "Connection: close");
  std::size_t n = 0;
  for (const auto& champ : m) { n += champ.name() == http::field::date ? 0 : 1; }
  // Its own fields, Content-Length, maybe Connection: none split off another.
  Exiger(n <= champs + 2, "un champ de trop");
  if (!f.head && m.result_int() != 204 && m.result_int() != 304 && m.result_int() >= 200) {
    const auto longueur = p.content_length();
    Exiger(longueur && *longueur == s.corps.size() + s.partage.size(), "longueur du corps");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view brut(reinterpret_cast<const char*>(donnees), taille);
  // A path read back from its raw form decodes the same (an absolute form may carry a rootless one).
  if (auto c = Cible(brut); c && c->CheminBrut.starts_with('/')) {
    Exiger(Cible(c->CheminBrut) && Cible(c->CheminBrut)->Chemin == c->Chemin, "cible");
  }

  http::request_parser<http::string_body> p;
  p.header_limit(2048);
  p.body_limit(boost::none);
  boost::beast::error_code ec;
  const std::string_view vu = brut.substr(0, TamponMax(2048));
  p.put(boost::asio::buffer(vu.data(), vu.size()), ec);
  if (ec == http::error::need_more && !p.is_header_done()) { return 0; }
  if (!p.is_header_done()) {
    (void)AdmiseAvantLEnTete(kCORS, p.get(), vu);
    return 0;
  }
  const auto& m = p.get();
  const bool admise = Admise(kCORS, m);
  auto lue = ExaminerEnTete(m);
  if (!lue) {
    const std::string r = ReponseTexte(lue.error(), lue.error(), LignesCORS(kCORS, admise, false));
    Exiger(r.starts_with("HTTP/1.1 400 Bad Request"), "refus");
    return 0;
  }
  Exiger(CadrageSur(m), "cadrage accepté");
  if (lue->CheminBrut.starts_with('/')) { Exiger(Cible(lue->CheminBrut)->Chemin == lue->Chemin, "cible acceptée"); }
  Requete r;
  RemplirRequete(r, m, *lue, "127.0.0.1:1");

  // The request's own fields and target go back as the answer's, the status from the first byte.
  std::atomic<bool> arret{taille % 2 == 1};
  const Forme f{.head = m.method() == http::verb::head, .garder = m.keep_alive(), .http10 = m.version() < 11};
  std::size_t champs = 0;
  Reponse reponse;
  auto servie = Executer(
      [&](Reponse& w, const Requete& q) {
        PoserCORS(w, kCORS, admise);
        for (const auto& [nom, valeur] : q.EnTetesRecus) { w.AjouterEnTete(nom, valeur); }
        champs = w.EnTetesEnvoyes().size();
        w.EcrireStatut(100 + donnees[0] % 500);
        w.Ecrire(q.Chemin + "?" + q.ChaineRequete);
      },
      reponse, r, f, arret, kCORS, admise);
  VerifierSortie(Serialiser(reponse, f, servie.fermer), f, servie.fermer, champs);
  return 0;
}

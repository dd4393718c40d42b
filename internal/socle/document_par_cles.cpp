#include "internal/socle/document_par_cles.hpp"

#include <boost/json.hpp>
#include <utility>

#include "internal/socle/json.hpp"

namespace {
// The answer keeps its first bytes in memory before it goes to disk: pieces well below that keep
// the text in hand small without a write for every record.
constexpr std::size_t kPiece = 64 * 1024;
}  // namespace

void DocumentEnFlux::Valeur(boost::json::value v) {
  TrierPartout(v);
  e_.Valeur(v);
}

std::expected<void, Erreur> DocumentEnFlux::Element(boost::json::value v) {
  Valeur(std::move(v));
  return Deverser();
}

std::expected<void, Erreur> DocumentEnFlux::Deverser() {
  if (texte_.size() < kPiece) { return {}; }
  return remettre();
}

std::expected<void, Erreur> DocumentEnFlux::Terminer() {
  texte_.push_back('\n');
  return remettre();
}

std::expected<void, Erreur> DocumentEnFlux::remettre() {
  const bool pris = deversoir_(texte_);
  // The writer only appends: emptying its text between two calls leaves its state whole.
  texte_.clear();
  if (!pris) { return std::unexpected(Erreur(ErrDocumentRompu)); }
  return {};
}

std::chrono::system_clock::time_point DocumentEnFlux::Maintenant() {
  if (!maintenant_) { maintenant_ = std::chrono::system_clock::now(); }
  return *maintenant_;
}

std::expected<void, Erreur> EcrireAvecListe(DocumentEnFlux& doc, boost::json::object vue, std::string_view cle,
                                            const std::function<std::expected<void, Erreur>()>& ecrire) {
  boost::json::value v(std::move(vue));
  TrierPartout(v);
  EcrivainJSON& e = doc.Ecrivain();
  e.Objet();
  bool ecrite = false;
  for (const auto& [k, valeur] : v.as_object()) {
    if (!ecrite && std::string_view(k) > cle) {
      e.Cle(cle);
      if (auto ok = EcrireEnListe(doc, ecrire); !ok) { return ok; }
      ecrite = true;
    }
    e.Cle(k);
    e.Valeur(valeur);
  }
  if (!ecrite) {
    e.Cle(cle);
    if (auto ok = EcrireEnListe(doc, ecrire); !ok) { return ok; }
  }
  e.FinObjet();
  return {};
}

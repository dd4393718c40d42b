/*
 * Produces an account's export as one JSON object, written piece by piece while the response is
 * being sent. The head's values and the areas' sections are first merged into one sorted list of
 * keys; the source then walks that list, keeping its position, the open paged section and the
 * document writer between calls. Each call first renews the export mark if it is due, then writes
 * sections until the piece is long enough or the object is closed.
 */
#include "racine/transverse/source_export.hpp"

#include <boost/json.hpp>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/identite/non_inclus.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/document_par_cles.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "outils/marque/marque.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"

namespace json = boost::json;

namespace {

// A renewal a minute at most: a reader at full speed asks for a piece every few milliseconds.
constexpr auto kEntreDeuxRenouvellements = std::chrono::minutes(1);

// The head's keys join the areas' in byte order: each key is read when its turn comes, so that
// nothing of the document waits for a later key. The price is that "analyses" and "videos" both
// read the videos' ids.
std::vector<CleDocument> clesDuDocument(const Depot& d, const Compte& c,
                                        std::chrono::system_clock::time_point genereLe) {
  // The map does the sorting: std::string compares its characters as unsigned bytes, which gives
  // the byte order of the document.
  std::map<std::string, CleDocument, std::less<>> cles(d.ClesExport());
  const auto tete = [&](std::string cle, json::value v) {
    auto ecrire = [v = std::move(v)](const Contexte&, const std::string&, DocumentEnFlux& sortie) {
      sortie.Valeur(v);
      return std::expected<void, Erreur>();
    };
    // emplace leaves an existing entry in place, so without this check a head key already used by
    // an area would vanish from the export without a word.
    if (!cles.emplace(cle, CleDocument{.Cle = cle, .Ecrire = std::move(ecrire)}).second) {
      throw std::logic_error("clé de l'export en double : " + cle);
    }
  };
  tete("genere_le", json::string(TempsRFC3339(genereLe)));
  tete("export_version", json::string("2"));
  tete("compte", compteVue(c));
  tete("filigrane_copies", json::string(marque::Filigrane(EncoderID(Domaine::Compte, c.ID))));
  json::array nonInclus;
  for (std::string_view t : identite::TexteNonInclus) { nonInclus.emplace_back(t); }
  tete("non_inclus", std::move(nonInclus));
  std::vector<CleDocument> enOrdre;
  enOrdre.reserve(cles.size());
  for (auto& [cle, section] : cles) { enOrdre.push_back(std::move(section)); }
  return enOrdre;
}

class SourceDExport : public SourceDeReponse {
 public:
  SourceDExport(Contexte ctx, std::string compteID, std::vector<CleDocument> cles,
                std::unique_ptr<MarqueDExport> marque)
      : ctx_(std::move(ctx)), compteID_(std::move(compteID)), cles_(std::move(cles)), marque_(std::move(marque)) {}

  // The one place where a failure is logged with the account's id; the error then goes on to the
  // caller unchanged.
  std::expected<bool, Erreur> Suivant(std::string& morceau, std::size_t voulus) override {
    auto suite = suivant(morceau, voulus);
    if (!suite) { Journal("export du compte {} impossible : {}", compteID_, suite.error().Message()); }
    return suite;
  }

  std::size_t Tenus() const override { return enCours_ ? enCours_->Tenus() : 0; }

 private:
  // Appends to morceau and returns true while more may follow, false once the object is closed; it
  // must not be called again after false, as the closing would be written twice. voulus is a
  // floor, not a cap: with 1000 wanted and 900 written, one more section or page is added whole,
  // whatever its length.
  std::expected<bool, Erreur> suivant(std::string& morceau, std::size_t voulus) {
    if (auto r = renouveler(); !r) { return std::unexpected(r.error()); }
    const std::size_t debut = morceau.size();
    if (!commence_) {
      doc_.Ecrivain().Objet();
      commence_ = true;
    }
    while (morceau.size() - debut < voulus) {
      if (suivante_ == cles_.size()) {
        doc_.Ecrivain().FinObjet();
        doc_.Terminer();
        doc_.Remettre(morceau);
        return false;
      }
      const CleDocument& c = cles_[suivante_];
      // A key with Ecrire is written whole in one turn. Otherwise its key is written once, when
      // the section opens, and each turn then advances that section, possibly across several
      // calls.
      if (!enCours_ && c.Ecrire) {
        doc_.Ecrivain().Cle(c.Cle);
        if (auto ok = c.Ecrire(ctx_, compteID_, doc_); !ok) { return std::unexpected(ok.error()); }
        ++suivante_;
      } else {
        if (!enCours_) {
          doc_.Ecrivain().Cle(c.Cle);
          enCours_ = c.EnPages(compteID_);
        }
        auto plus = enCours_->Avancer(ctx_, doc_);
        if (!plus) { return std::unexpected(plus.error()); }
        // False from Avancer means the section is complete; only then does the index move, so the
        // next turn opens the following key.
        if (!*plus) {
          enCours_.reset();
          ++suivante_;
        }
      }
      // Hands over what this turn wrote, so that the loop's condition measures it.
      doc_.Remettre(morceau);
    }
    return true;
  }

  // The first renewal falls a minute or more after construction: pieces asked for at 10 and 59
  // seconds renew nothing, one at 61 does, and the next is due from 121. The time moves only on
  // success, so a failed renewal is not counted as done.
  std::expected<void, Erreur> renouveler() {
    const auto maintenant = std::chrono::steady_clock::now();
    if (maintenant - renouveleeLe_ < kEntreDeuxRenouvellements) { return {}; }
    if (auto r = marque_->Renouveler(ctx_); !r) { return r; }
    renouveleeLe_ = maintenant;
    return {};
  }

  Contexte ctx_;
  std::string compteID_;
  std::vector<CleDocument> cles_;
  std::unique_ptr<MarqueDExport> marque_;
  std::chrono::steady_clock::time_point renouveleeLe_ = std::chrono::steady_clock::now();  // taken just now
  bool commence_ = false;
  std::size_t suivante_ = 0;
  std::unique_ptr<SectionEnPages> enCours_{};
  DocumentEnFlux doc_{};
};

}  // namespace

std::unique_ptr<SourceDeReponse> sourceDExport(const Depot& d, Contexte ctx, const Compte& c,
                                               std::chrono::system_clock::time_point genereLe,
                                               std::unique_ptr<MarqueDExport> marque) {
  return std::make_unique<SourceDExport>(std::move(ctx), c.ID, clesDuDocument(d, c, genereLe), std::move(marque));
}

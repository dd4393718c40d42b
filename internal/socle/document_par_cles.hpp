#pragma once
// A document that goes to its reader while it is written: the personal-data export, one object
// whose keys go out in byte order (as an object built as a map would be written), each key's value
// written by its own writer from the store's reads, record by record. What is written is handed
// over in pieces as the reader takes them, and a long list is read a page at a time, so that
// neither the document nor any of its lists waits whole in memory.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

class DocumentEnFlux {
 public:
  DocumentEnFlux() = default;
  DocumentEnFlux(const DocumentEnFlux&) = delete;
  DocumentEnFlux& operator=(const DocumentEnFlux&) = delete;

  // The document's text is written through it; a key's writer writes its value and nothing else.
  EcrivainJSON& Ecrivain() { return e_; }
  // A value built as a tree (one record's view), every object in it sorted first, at every depth.
  void Valeur(boost::json::value v);
  // The same, as one element of a list.
  std::expected<void, Erreur> Element(boost::json::value v);
  // The trailing newline every JSON answer ends with.
  void Terminer() { texte_.push_back('\n'); }
  // Hands what was written since the last call over to `morceau`.
  void Remettre(std::string& morceau);
  // The one current time that views of several keys share (announcements and applications), taken
  // at its first use.
  std::chrono::system_clock::time_point Maintenant();

 private:
  std::string texte_{};
  EcrivainJSON e_{texte_};
  std::optional<std::chrono::system_clock::time_point> maintenant_{};
};

// What writes one key's value: an area's own reads through its own views. An error stops the
// document where it stands.
using EcrireCle = std::function<std::expected<void, Erreur>(const Contexte& ctx, const std::string& compteID,
                                                            DocumentEnFlux& doc)>;
// A key's value written over several calls, each a read of its own: a long list a page at a time.
struct SectionEnPages {
  virtual ~SectionEnPages() = default;
  // Writes the value's next part; true while more is to come.
  virtual std::expected<bool, Erreur> Avancer(const Contexte& ctx, DocumentEnFlux& doc) = 0;
  // What it keeps between two calls (a list's identifiers).
  virtual std::size_t Tenus() const = 0;
};
using OuvrirSection = std::function<std::unique_ptr<SectionEnPages>(const std::string& compteID)>;

// A key with its writer: its value in one call (Ecrire), or in parts (EnPages).
struct CleDocument {
  std::string Cle{};
  EcrireCle Ecrire{};
  OuvrirSection EnPages{};
};

// A list whose records come one at a time: `ecrire()` writes each through doc.Element (a store's
// traversal, a loop).
template <class F>
std::expected<void, Erreur> EcrireEnListe(DocumentEnFlux& doc, F&& ecrire) {
  doc.Ecrivain().Tableau();
  if (auto ok = std::forward<F>(ecrire)(); !ok) { return ok; }
  doc.Ecrivain().FinTableau();
  return {};
}

// A list read whole, each record written by `ecrire` (its view, or a view with its own lists); the
// first error stops the list. From a read that may have failed, the failure passes through.
template <class T, class Ecrire>
std::expected<void, Erreur> EcrireChacun(DocumentEnFlux& doc, const std::vector<T>& lus, Ecrire ecrire) {
  return EcrireEnListe(doc, [&]() -> std::expected<void, Erreur> {
    for (const T& x : lus) {
      if (auto ok = ecrire(x); !ok) { return ok; }
    }
    return {};
  });
}
template <class T, class Ecrire>
std::expected<void, Erreur> EcrireChacun(DocumentEnFlux& doc, const std::expected<std::vector<T>, Erreur>& lus,
                                         Ecrire ecrire) {
  if (!lus) { return std::unexpected(lus.error()); }
  return EcrireChacun(doc, *lus, std::move(ecrire));
}

// A list read whole, each record through its view.
template <class T, class Vue>
std::expected<void, Erreur> EcrireListe(DocumentEnFlux& doc, const std::vector<T>& lus, Vue vue) {
  return EcrireChacun(doc, lus, [&](const T& x) { return doc.Element(vue(x)); });
}

// The same from a read that may have failed: the failure passes through.
template <class T, class Vue>
std::expected<void, Erreur> EcrireListe(DocumentEnFlux& doc, const std::expected<std::vector<T>, Erreur>& lus,
                                        Vue vue) {
  if (!lus) { return std::unexpected(lus.error()); }
  return EcrireListe(doc, *lus, std::move(vue));
}

// A record's view with one of its lists at its place among the view's keys (a composed session and
// its passages): Ouvrir writes the view's keys before `cle` and `cle` itself, the list's writer its
// value, Fermer the keys after it. The view holds no key `cle`.
class ObjetAutourDeListe {
 public:
  ObjetAutourDeListe(boost::json::object vue, std::string_view cle);
  ~ObjetAutourDeListe();
  ObjetAutourDeListe(const ObjetAutourDeListe&) = delete;
  ObjetAutourDeListe& operator=(const ObjetAutourDeListe&) = delete;
  void Ouvrir(EcrivainJSON& e);
  void Fermer(EcrivainJSON& e);

 private:
  std::unique_ptr<boost::json::value> vue_;  // sorted at every depth
  std::string cle_;
};

// The same in one call, the list written as EcrireEnListe writes it.
std::expected<void, Erreur> EcrireAvecListe(DocumentEnFlux& doc, boost::json::object vue, std::string_view cle,
                                            const std::function<std::expected<void, Erreur>()>& ecrire);

// A long list as a key's value, a page at a time: `ecrire` writes one record (its view through
// doc.Element, or several elements of its own). The list's brackets open with the first page and
// close with the last.
template <class T>
class SectionListe : public SectionEnPages {
 public:
  using Ecrire = std::function<std::expected<void, Erreur>(const Contexte&, const T&, DocumentEnFlux&)>;
  SectionListe(ListeEnPages<T> liste, Ecrire ecrire) : liste_(std::move(liste)), ecrire_(std::move(ecrire)) {}
  std::expected<bool, Erreur> Avancer(const Contexte& ctx, DocumentEnFlux& doc) override {
    const bool premiere = !ouverte_;
    auto page = liste_.Suivante(ctx);
    if (!page) { return std::unexpected(page.error()); }
    if (premiere) {
      doc.Ecrivain().Tableau();
      ouverte_ = true;
    }
    for (const T& x : *page) {
      if (auto ok = ecrire_(ctx, x, doc); !ok) { return std::unexpected(ok.error()); }
    }
    if (!liste_.Finie()) { return true; }
    doc.Ecrivain().FinTableau();
    return false;
  }
  std::size_t Tenus() const override { return liste_.Tenus(); }

 private:
  ListeEnPages<T> liste_;
  Ecrire ecrire_;
  bool ouverte_ = false;
};

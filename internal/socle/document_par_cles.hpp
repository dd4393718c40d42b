#pragma once
// A document that goes to its reader while it is written: the personal-data export, one object
// whose keys go out in byte order (as an object built as a map would be written), each key's value
// written by its own writer from the store's reads, record by record. What is written is handed
// on in pieces as it grows, so that neither the document nor any of its lists, nor one record's
// long list, waits whole in memory.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/erreur.hpp"

// The reader can no longer take the document (its answer broke): the writers stop where they stand.
inline const ErreurNommee ErrDocumentRompu{"document interrompu : son lecteur ne le prend plus"};

// Takes the next piece of the document's text; false once the reader can take no more.
using Deversoir = std::function<bool(std::string_view)>;

class DocumentEnFlux {
 public:
  explicit DocumentEnFlux(Deversoir deversoir) : deversoir_(std::move(deversoir)) {}
  DocumentEnFlux(const DocumentEnFlux&) = delete;
  DocumentEnFlux& operator=(const DocumentEnFlux&) = delete;

  // The document's text is written through it; a key's writer writes its value and nothing else.
  EcrivainJSON& Ecrivain() { return e_; }
  // A value built as a tree (one record's view), every object in it sorted first, at every depth.
  void Valeur(boost::json::value v);
  // The same, then the text handed on once it has grown past a piece.
  std::expected<void, Erreur> Element(boost::json::value v);
  // Hands the text on once it has grown past a piece: ErrDocumentRompu when the reader is gone.
  std::expected<void, Erreur> Deverser();
  // The trailing newline every JSON answer ends with, and the last piece.
  std::expected<void, Erreur> Terminer();
  // The one current time that views of several keys share (announcements and applications), taken
  // at its first use.
  std::chrono::system_clock::time_point Maintenant();

 private:
  std::expected<void, Erreur> remettre();
  std::string texte_{};
  EcrivainJSON e_{texte_};
  Deversoir deversoir_;
  std::optional<std::chrono::system_clock::time_point> maintenant_{};
};

// What writes one key's value: an area's own reads through its own views. An error stops the
// document where it stands.
using EcrireCle = std::function<std::expected<void, Erreur>(const Contexte& ctx, const std::string& compteID,
                                                            DocumentEnFlux& doc)>;
struct CleDocument {
  std::string Cle{};
  EcrireCle Ecrire{};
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
// its passages), the list written as EcrireEnListe writes it. The view holds no key `cle`.
std::expected<void, Erreur> EcrireAvecListe(DocumentEnFlux& doc, boost::json::object vue, std::string_view cle,
                                            const std::function<std::expected<void, Erreur>()>& ecrire);

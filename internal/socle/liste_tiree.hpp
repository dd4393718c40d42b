#pragma once
// A list answer {cle: [views]}, or a record's view with one of its lists among its keys, read from its
// store a page at a time as its client takes it: the first page is read by the handler (a failed read
// answers 500 as any list does), and a list that fits in it is an ordinary answer that cost one read;
// a longer one hands the listener a source whose next page is read once the client took the last one
// (or while it is written, for a client faster than the pages are made). Byte for byte what
// RepondreListe and RepondreAvecListe write for the same records.
#include <boost/json.hpp>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/liste.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/source_de_reponse.hpp"

// What a later page's read takes of its request's context: the account, not the request's deadline
// (the client may take minutes to read) nor anything tied to the request's own run.
inline Contexte ContexteDesPages(const Contexte& ctx) {
  Contexte c;
  c.CompteAttache = ctx.CompteAttache;
  return c;
}

// A view may give no value: its record is left out of the answer (one that cannot be shown now, as
// a share of a video since restricted).
// A client that took the last piece faster than it was made waits on the store's read of each page
// and then on its writing, one after the other: for it, each page's read starts, on a thread of its
// own, as soon as the page before is in hand, and is done while that one is written. A slower
// client never has a page read ahead of it; one read ahead before its client slowed is counted
// with what the source keeps until it is written.
template <class T, class Vue>
class SourceDeListe final : public SourceDeReponse {
  static constexpr bool kLaisseDeCote =
      std::is_same_v<std::invoke_result_t<Vue&, const T&>, std::optional<boost::json::value>>;
  using Page = std::expected<std::vector<T>, Erreur>;
  using Horloge = std::chrono::steady_clock;

 public:
  // The parent's keys, in byte order, go around the list as RepondreAvecListe places them.
  SourceDeListe(Contexte ctx, boost::json::object parent, std::string cle, ListeEnPages<T> liste, Vue vue)
      : ctx_(std::move(ctx)),
        parent_(std::move(parent)),
        cle_(std::move(cle)),
        liste_(std::move(liste)),
        vue_(std::move(vue)) {}
  ~SourceDeListe() override {
    if (avance_.valid()) { avance_.wait(); }
  }

  // Whole pages until `voulus` bytes are written, at least one.
  std::expected<bool, Erreur> Suivant(std::string& morceau, std::size_t voulus) override {
    const auto debut = Horloge::now();
    const bool devancer = finPrecedente_ && debut - *finPrecedente_ < dureePrecedente_;
    if (!commencee_) {
      commencee_ = true;
      e_.Objet();
      EcrireCles(e_, parent_.begin(), PlaceDeLaListe(parent_, cle_));
      e_.Cle(cle_);
      e_.Tableau();
    }
    do {
      auto page = prochaine();
      if (!page) { return std::unexpected(page.error()); }
      if (devancer && !liste_.Finie()) { devancerLaSuivante(); }
      for (const T& x : *page) {
        if constexpr (kLaisseDeCote) {
          if (auto v = vue_(x)) { e_.Valeur(*v); }
        } else {
          e_.Valeur(vue_(x));
        }
      }
    } while (texte_.size() < voulus && !finie());
    const bool finie = this->finie();
    if (finie) {
      e_.FinTableau();
      EcrireCles(e_, PlaceDeLaListe(parent_, cle_), parent_.end());
      e_.FinObjet();
      texte_.push_back('\n');
    }
    // The text goes whole to the listener, which counts it: kept here, its buffer would be a
    // window's worth of memory per answer that no count sees.
    if (morceau.empty()) {
      morceau.swap(texte_);
    } else {
      morceau += texte_;
    }
    std::string().swap(texte_);
    finPrecedente_ = Horloge::now();
    dureePrecedente_ = *finPrecedente_ - debut;
    return !finie;
  }
  // A page being read ahead is counted at what a page may hold.
  std::size_t Tenus() const override {
    const BornePage& b = liste_.Borne();
    return liste_.Tenus() + (avance_.valid() ? static_cast<std::size_t>(b.Octets) + b.Records * sizeof(T) : 0);
  }

 private:
  void devancerLaSuivante() {
    try {
      avance_ = std::async(std::launch::async, [this] { return liste_.Suivante(ctx_); });
    } catch (const std::system_error&) {
      // No thread to spare: the page is read when it is asked for, as for a slower client.
    }
  }
  Page prochaine() { return avance_.valid() ? avance_.get() : liste_.Suivante(ctx_); }
  // While a page is being read, the list is not whole, whatever that read finds.
  bool finie() const { return !avance_.valid() && liste_.Finie(); }

  Contexte ctx_;
  boost::json::object parent_;
  std::string cle_;
  ListeEnPages<T> liste_;
  Vue vue_;
  std::string texte_{};
  EcrivainJSON e_{texte_};
  bool commencee_ = false;
  std::optional<Horloge::time_point> finPrecedente_{};
  Horloge::duration dureePrecedente_{};
  // Last, so that it ends first: its read uses the list.
  std::future<Page> avance_{};
};

// `parent`'s keys with {cle: [views]} from `liste` at its place among them, the first page read here.
// The parent holds no key `cle`.
template <class T, class Vue>
void RepondreAvecListeEnPages(Reponse& w, const Requete& r, int statut, boost::json::object parent,
                              std::string_view cle, ListeEnPages<T> liste, Vue vue) {
  auto source = std::make_unique<SourceDeListe<T, Vue>>(ContexteDesPages(r.Ctx()), std::move(parent), std::string(cle),
                                                        std::move(liste), std::move(vue));
  std::string premiere;
  auto suite = source->Suivant(premiere, 1);
  if (!suite) { return RepondreEchec(w, r, suite.error()); }
  w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
  w.EcrireStatut(statut);
  // Straight into the body: one page never passes what memory keeps, and the rest is the source's.
  w.CorpsModifiable() += premiere;
  if (*suite) { w.Tirer(std::move(source)); }
}

// {cle: [views]} from `liste`, its first page read here.
template <class T, class Vue>
void RepondreListeEnPages(Reponse& w, const Requete& r, ListeEnPages<T> liste, std::string_view cle, Vue vue) {
  RepondreAvecListeEnPages(w, r, 200, boost::json::object{}, cle, std::move(liste), std::move(vue));
}

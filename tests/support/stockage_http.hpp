/*
 * Starts a server whose object store the test keeps a pointer to, then signs in two accounts, Ana
 * and Bea. Videos are written straight into the repository, and Arrivee records a file on both
 * sides, the video's record and the object store, under one key. Requests go through Envoyer, as
 * Ana unless another browser is given. The helpers pass public identifiers around, and uuid turns
 * them back into the repository's own.
 */
#pragma once
// The storage routes' fixture: the whole route table over one root, an object store the test sets
// (MagasinReglable), two verified accounts that accepted the terms, each with a browser.
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "internal/identite/comptes.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/solo/stockage.hpp"
#include "tests/support/magasin_reglable.hpp"
#include "tests/support/navigateur.hpp"

namespace soutien {

// The message goes in unescaped, so it must hold no quote or backslash.
inline std::string erreur(std::string_view message) { return fmt::format(R"({{"error":"{}"}})", message) + "\n"; }
inline std::string erreurCode(std::string_view code, std::string_view message) {
  return fmt::format(R"({{"code":"{}","error":"{}"}})", code, message) + "\n";
}
inline std::string demande(std::string_view type, std::int64_t taille) {
  return fmt::format(R"({{"type_contenu":"{}","taille_octets":{}}})", type, taille);
}

class StockageHTTP : public RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    // A fatal failure in the base SetUp only returns from that call, so it has to be looked for
    // here.
    if (HasFatalFailure()) { return; }
    auto m = std::make_unique<soutien::MagasinReglable>();
    // Taken before the move: `s` owns the object store from the next line on, and this pointer
    // only borrows it.
    magasin = m.get();
    s.stockage = std::move(m);
    s.adminEmails = {"admin@exemple.fr"};
    Demarrer();
    ana = Inscrire("ana@exemple.fr");
    bea = Inscrire("bea@exemple.fr");
    navAna = std::make_unique<Navigateur>(ConnecterDirectement(ana));
    navBea = std::make_unique<Navigateur>(ConnecterDirectement(bea));
  }

  // A verified account that accepted the current terms.
  std::string Inscrire(std::string email) {
    const std::string id = Creer(std::move(email), "Ana", true).ID;
    EXPECT_TRUE(depot->AccepterConditions(ctx, id, std::string(identite::VersionConditionsCourante), true,
                                          std::chrono::system_clock::now()));
    return id;
  }
  // A video of the account straight in the store; its public identifier.
  std::string Video(const std::string& compte, std::string source = "fichier", double duree = 60) {
    auto v =
        depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = std::move(source), .DureeS = duree});
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? EncoderID(Domaine::Video, v->ID) : std::string();
  }
  static std::string uuid(const std::string& publique) { return DecoderID(Domaine::Video, publique).value(); }
  // A failed query and a missing video both fail the test and give a default Video, so the caller
  // never dereferences an empty result.
  solo::Video Lire(const std::string& publique) {
    auto v = depot->VideoParID(ctx, uuid(publique));
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : solo::Video{};
  }
  // A working copy already arrived, as a confirmation leaves it.
  void Arrivee(const std::string& publique, std::int64_t taille, std::string type = "video/mp4") {
    const solo::Video v = Lire(publique);
    // The key uses the video's own account, so this works for Bea's videos as well as Ana's.
    const std::string cle = solo::CleObjet(v.CompteID, v.ID, type).value();
    ASSERT_TRUE(depot->MajObjetVideo(
        ctx, v.ID,
        video::ObjetVideo{
            .Cle = cle, .TypeContenu = type, .TailleOctets = taille, .DeposeLe = std::chrono::system_clock::now()}));
    magasin->Poser(cle, taille, type);
  }
  ReponseHTTP Envoyer(std::string_view methode, const std::string& chemin, std::string_view corps = {},
                      Navigateur* nav = nullptr) {
    return (nav ? *nav : *navAna).Envoyer(methode, chemin, corps);
  }
  // Built with Ana's account, so it fits her videos only.
  std::string Cle(const std::string& publique, std::string_view type) {
    return solo::CleObjet(ana, uuid(publique), type).value();
  }

  MagasinReglable* magasin = nullptr;
  std::string ana{}, bea{};
  std::unique_ptr<Navigateur> navAna{}, navBea{};
};

}  // namespace soutien

// The persona table and the synthetic videos' references, recognised on every start.
#include "racine/transverse/recette.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <numeric>
#include <string>

#include "internal/socle/secrets.hpp"

namespace {

// The first four hexadecimal digits of the hash, worked out here apart from the code under test so
// that the references below are checked against a separate calculation.
std::string empreinte4(const std::string& texte) { return Sha256Hex(texte).substr(0, 4); }

TEST(PersonasRecette, HuitPersonasDontLesAdressesNeSontJamaisAdministrateurs) {
  const auto& table = personasRecette();
  ASSERT_EQ(table.size(), 8u);
  // The order matters beyond display: a persona's position enters the references of its synthetic
  // videos, so moving a key would stop earlier videos from being recognised.
  const std::vector<std::string> cles = {"lea", "karim", "elodie", "jean-marc", "marco", "ines", "claire", "nadia"};
  for (std::size_t i = 0; i < cles.size(); ++i) {
    EXPECT_EQ(table[i].Cle, cles[i]);
    // Compares addresses, not contents: the lookup must return the table's own entry and not a
    // copy.
    EXPECT_EQ(personaParCle(cles[i]), &table[i]);
    EXPECT_TRUE(estEmailDePersona(table[i].Email));
    EXPECT_FALSE(table[i].Donnees.Presentation.empty()) << cles[i];
    // The paid modules are present exactly when the plan is "payant": neither a free persona with
    // modules nor a paying one without them.
    EXPECT_EQ(table[i].ModulesPayes.has_value(), table[i].Regime == "payant") << cles[i];
  }
  EXPECT_EQ(std::accumulate(table.begin(), table.end(), 0,
                            [](int n, const Persona& p) { return n + p.Donnees.VideosSynchronisees; }),
            17);
  // Dropping the first four characters, "lea@", leaves the domain, so the address is rebuilt in
  // capitals with spaces around it. Addresses are matched loosely, whereas a key must match
  // exactly, as "Lea" shows below.
  EXPECT_TRUE(estEmailDePersona("  LEA@" + table[0].Email.substr(4) + " "));
  EXPECT_FALSE(estEmailDePersona("lea@exemple.fr"));
  EXPECT_EQ(personaParCle("Lea"), nullptr);
}

// The reserved domain, whatever the letter case, the spaces, a host below it or a final dot; the
// personas' fixed codes by their prefix only.
TEST(PersonasRecette, LeDomaineReserveEtLesCodesFixes) {
  struct Cas {
    std::string email;
    bool reservee;
  };
  // With two @ signs the last one decides. The name must begin right after the @ or after a dot,
  // which rules out "xrecette", and a bare domain without @ is no address.
  for (const Cas& c : {Cas{"lea@recette.velkor.invalid", true}, Cas{"  Zoe@RECETTE.Velkor.INVALID ", true},
                       Cas{"zoe@labo.recette.velkor.invalid", true}, Cas{"zoe@recette.velkor.invalid.", true},
                       Cas{"a@b@recette.velkor.invalid", true}, Cas{"zoe@recette.velkor.invalid.exemple.fr", false},
                       Cas{"zoe@xrecette.velkor.invalid", false}, Cas{"recette.velkor.invalid", false},
                       Cas{"lea@exemple.fr", false}, Cas{"", false}}) {
    EXPECT_EQ(estAdresseDeRecette(c.email), c.reservee) << c.email;
  }
  for (const Persona& p : personasRecette()) {
    EXPECT_TRUE(estAdresseDeRecette(p.Email)) << p.Cle;
    EXPECT_TRUE(estCodeDePersona(codeEspaceDePersona(p.Cle))) << p.Cle;
  }
  EXPECT_FALSE(estCodeDePersona("A1B2C3D4E5"));  // a code the store draws
  EXPECT_FALSE(estCodeDePersona("recette-marco"));
}

// Only an account without a password at a persona's address is the persona's.
TEST(PersonasRecette, UnComptePersonaNAPasDeMotDePasse) {
  Compte c;
  c.EmailPrincipal = personaParCle("nadia")->Email;
  EXPECT_TRUE(estCompteDePersona(c));
  // The address has not changed: a non-empty password field alone is enough to stop the account
  // from being the persona's.
  c.SecretLocal = "$argon2id$v=19$m=19456,t=2,p=1$c2Vs$aGFjaGU";
  EXPECT_FALSE(estCompteDePersona(c));
  c.SecretLocal.clear();
  c.EmailPrincipal = "nadia@labo.recette.velkor.invalid";  // the domain, but no persona's address
  EXPECT_FALSE(estCompteDePersona(c));
}

TEST(PersonasRecette, LaVueGardeLOrdreDesChamps) {
  const Persona& marco = *personaParCle("marco");
  EXPECT_EQ(
      boost::json::serialize(vuePersona(marco)),
      R"({"cle":"marco","prenom":"Marco","email":")" + marco.Email +
          R"(","regime":"payant","modules_payes":["espaces-cours","stockage-saison"],"rappel":{"titre":"45 ans — prof multi-cours","qui":")" +
          marco.Rappel.Qui + R"(","teste":")" + marco.Rappel.Teste + R"(","contrainte":"","fuite":")" +
          marco.Rappel.Fuite +
          R"("},"donnees":{"videos_synchronisees":3,"espace":"Bachata intermédiaire — mardi","presentation":"Prof de bachata, 3 cours par semaine."}})");
  // The key must be there with a null value, as at() throws when it is missing: a persona without
  // paid modules keeps the same fields as the others.
  EXPECT_TRUE(vuePersona(*personaParCle("lea")).at("modules_payes").is_null());
}

TEST(RefExterneRecette, LaPositionEtLeRangFontLeNombreEtLEmpreinteLaFin) {
  struct Cas {
    std::string cle;
    int rang;
    long long nombre;
  };
  // The number is 1721904000000 plus (10 × position + rank) × 1000, positions counted from 0.
  // Marco is at position 4, so rank 2 adds 42000. An unknown key counts as position 0 and shares
  // Léa's numbers; the ending, hashed from the key, still tells them apart.
  for (const Cas& c : {Cas{"lea", 1, 1721904001000}, Cas{"marco", 2, 1721904042000},
                       Cas{"nadia", 1, 1721904071000}, Cas{"inconnu", 3, 1721904003000}}) {
    EXPECT_EQ(
        refExterneRecette(c.cle, c.rang),
        "vid-" + std::to_string(c.nombre) + "-" + empreinte4("velkor-recette/" + c.cle + "/" + std::to_string(c.rang)));
  }
}

TEST(EstVideoDeRecette, LesDeuxFormesJusquAuNombreDeVideosDuPersona) {
  struct Cas {
    std::string cle, reference;
    bool reconnue;
  };
  // Léa has three synthetic videos, so ranks 1 to 3 are recognised in either form and rank 4 in
  // neither. A reference built for another persona does not match, and an unknown key matches
  // nothing, even a reference built from it.
  for (const Cas& c : {
           Cas{"lea", refExterneRecette("lea", 1), true},
           Cas{"lea", refExterneRecette("lea", 3), true},
           Cas{"lea", refExterneRecette("lea", 4), false},
           Cas{"lea", "recette-lea-2", true},
           Cas{"lea", "recette-lea-4", false},
           Cas{"lea", refExterneRecette("karim", 1), false},
           Cas{"lea", "", false},
           Cas{"inconnu", refExterneRecette("inconnu", 1), false},
       }) {
    video::Video v;
    v.ReferenceExterne = c.reference;
    EXPECT_EQ(estVideoDeRecette(c.cle, v), c.reconnue) << c.cle << " " << c.reference;
  }
}

TEST(VideoDeRecette, UneFicheSansObjetNiDate) {
  const video::Video v = videoDeRecette("compte-1", 2, *personaParCle("karim"));
  EXPECT_EQ(v.CompteID, "compte-1");
  EXPECT_EQ(v.Titre, "Karim — vidéo de recette 2");
  EXPECT_EQ(v.Source, "fichier");
  EXPECT_DOUBLE_EQ(v.DureeS, 3.008);
  EXPECT_EQ(v.ReferenceExterne, refExterneRecette("karim", 2));
  EXPECT_EQ(v.LargeurPx, 320);
  EXPECT_EQ(v.HauteurPx, 180);
  // The record is created without an object: the bytes are added by a separate step once a store
  // is there, so a persona can exist without them.
  EXPECT_FALSE(v.Objet || v.Vignette || v.DatePrise || v.ZonePrise);
  EXPECT_TRUE(v.Danse.empty() && v.RefLocale.empty());
}

TEST(ExtraitRecette, UnFichierWebMEmbarque) {
  const std::string_view extrait = extraitRecette();
  ASSERT_GT(extrait.size(), 1000u);
  EXPECT_LT(extrait.size(), 200000u);
  EXPECT_EQ(extrait.substr(0, 4), std::string_view("\x1A\x45\xDF\xA3", 4));  // EBML
  // The four opening bytes are common to every EBML file, Matroska included; the type name near
  // the start is what makes this one WebM.
  EXPECT_NE(extrait.substr(0, 64).find("webm"), std::string_view::npos);
}

}  // namespace

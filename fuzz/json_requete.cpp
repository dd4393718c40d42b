// Request bodies into request records: every scalar reader, optionals, lists, maps and records
// nested in each other, as handlers declare them. What decodes must hold only what the field's
// type can hold; what does not decode must say why. The same bytes written as a JSON text read back
// as one string, with nothing a page could take for markup, and as themselves when they are UTF-8.
#include <boost/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/exiger.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/utf8.hpp"

namespace {

struct Piste {
  std::string Titre{};
  std::optional<int> Ordre{};
  std::vector<std::string> Etiquettes{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("titre", &Piste::Titre), Champ("ordre", &Piste::Ordre),
                      Champ("etiquettes", &Piste::Etiquettes)};
  }
};

struct Tout {
  std::string Texte{};
  bool Oui = false;
  signed char I8 = 0;
  short I16 = 0;
  int I32 = 0;
  long I64 = 0;
  long long LL = 0;
  unsigned char U8 = 0;
  unsigned short U16 = 0;
  unsigned int U32 = 0;
  unsigned long U64 = 0;
  unsigned long long ULL = 0;
  double Reel = 0;
  std::chrono::system_clock::time_point Quand{};
  boost::json::value Brut{};
  std::optional<std::string> Peut{};
  std::optional<std::chrono::system_clock::time_point> PeutQuand{};
  std::vector<int> Entiers{};
  std::vector<Piste> Pistes{};
  std::optional<Piste> Une{};
  std::map<std::string, double> Poids{};
  std::map<std::string, std::vector<Piste>> Groupes{};
  std::vector<std::vector<std::optional<long long>>> Grille{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("texte", &Tout::Texte),   Champ("oui", &Tout::Oui),       Champ("i8", &Tout::I8),
                      Champ("i16", &Tout::I16),       Champ("i32", &Tout::I32),       Champ("i64", &Tout::I64),
                      Champ("ll", &Tout::LL),         Champ("u8", &Tout::U8),         Champ("u16", &Tout::U16),
                      Champ("u32", &Tout::U32),       Champ("u64", &Tout::U64),       Champ("ull", &Tout::ULL),
                      Champ("reel", &Tout::Reel),     Champ("quand", &Tout::Quand),   Champ("brut", &Tout::Brut),
                      Champ("peut", &Tout::Peut),     Champ("peut_quand", &Tout::PeutQuand),
                      Champ("entiers", &Tout::Entiers), Champ("pistes", &Tout::Pistes), Champ("une", &Tout::Une),
                      Champ("poids", &Tout::Poids),   Champ("groupes", &Tout::Groupes), Champ("grille", &Tout::Grille)};
  }
};

void TextesValides(const Piste& p) {
  Exiger(UTF8Valide(p.Titre));
  for (const auto& e : p.Etiquettes) { Exiger(UTF8Valide(e)); }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  auto t = DecoderJSON<Tout>(texte);
  if (!t) {
    Exiger(!t.error().Description.empty());
  } else {
    // The parser refuses invalid UTF-8, so no decoded text can carry any.
    Exiger(UTF8Valide(t->Texte));
    if (t->Peut) { Exiger(UTF8Valide(*t->Peut)); }
    for (const auto& p : t->Pistes) { TextesValides(p); }
    if (t->Une) { TextesValides(*t->Une); }
    for (const auto& [cle, pistes] : t->Groupes) {
      Exiger(UTF8Valide(cle));
      for (const auto& p : pistes) { TextesValides(p); }
    }
    // What was read can be written back: views echo request values.
    (void)EncoderJSON(t->Brut);
    (void)TempsRFC3339(t->Quand);
  }
  const std::string ecrit = EncoderJSON(boost::json::string(texte));
  Exiger(ecrit.find_first_of("<>&") == std::string::npos);
  boost::system::error_code ec;
  const boost::json::value relu = boost::json::parse(ecrit, ec);
  Exiger(!ec && relu.is_string());
  if (UTF8Valide(texte)) { Exiger(relu.as_string() == texte); }
  // The same text as a bare list and a bare scalar: the top-level value need not be an object.
  (void)DecoderJSON<std::vector<Piste>>(texte);
  (void)DecoderJSON<std::optional<double>>(texte);
  (void)DecoderJSON<std::chrono::system_clock::time_point>(texte);
  return 0;
}

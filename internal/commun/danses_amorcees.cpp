#include "internal/commun/danses.hpp"

#include <array>
#include <string_view>

#include "internal/socle/cle_de_rappel.hpp"

namespace commun {
namespace {

struct Amorce {
  std::string_view Libelle{};
  std::string_view Famille{};  // empty when the dance heads its own family
};

// Keep in step with the rows of migrations/0029_danses.sql: a database and a memory store must
// start from the same vocabulary.
constexpr std::array<Amorce, 17> amorcageDanses{{
    {"bachata", ""},
    {"bachata dominicaine", "bachata"},
    {"bachata sensuelle", "bachata"},
    {"bachata moderne", "bachata"},
    {"salsa", ""},
    {"salsa cubaine", "salsa"},
    {"salsa portoricaine", "salsa"},
    {"son cubain", ""},
    {"mambo", ""},
    {"west coast swing", ""},
    {"kizomba", ""},
    {"urban kiz", "kizomba"},
    {"semba", ""},
    {"zouk", ""},
    {"merengue", ""},
    {"konpa", ""},
    {"tango", ""},
}};

}  // namespace

std::map<std::string, Danse> DansesAmorcees() {
  std::map<std::string, Danse> danses;
  for (const Amorce& a : amorcageDanses) {
    Danse d{
        .Cle = CleDeRappel(a.Libelle),
        .Libelle = std::string(a.Libelle),
        .ParentCle = a.Famille.empty() ? std::string() : CleDeRappel(a.Famille),
        .Statut = "promue",
    };
    std::string cle = d.Cle;
    danses.emplace(std::move(cle), std::move(d));
  }
  return danses;
}

}  // namespace commun

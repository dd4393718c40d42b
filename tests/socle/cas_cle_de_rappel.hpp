#pragma once
// Recall-key cases on which the C++ rule and its SQL twin must agree: ASCII text, the accent
// table's lower-case letters, ASCII white space. A PostgreSQL test runs the same table against
// velkor_cle, so keep non-ASCII capitals and non-ASCII spaces out of it.
#include <array>
#include <string_view>

struct CasCleDeRappel {
  std::string_view entree{};
  std::string_view cle{};
};

inline constexpr std::array<CasCleDeRappel, 14> kCasCleDeRappel{{
    {"", ""},
    {"   ", ""},
    {"salsa cubaine", "salsa cubaine"},
    {" Salsa   CUBAINE", "salsa cubaine"},
    {"\tsalsa\n\r cubaine \f", "salsa cubaine"},
    {"bàchata", "bachata"},
    {"  Kizomba  Fusion  ", "kizomba fusion"},
    {"àáâãäåçèéêëìíîïñòóôõöùúûüýÿ", "aaaaaaceeeeiiiinooooouuuuyy"},
    {"āăąćĉċčďēĕėęěĝğġģĥĩīĭįĵķĺļľ", "aaaccccdeeeeegggghiiiijklll"},
    {"ńņňōŏőŕŗřśŝşšţťũūŭůűųŵŷźżž", "nnnooorrrssssttuuuuuuwyzzz"},
    {"crème brûlée", "creme brulee"},
    {"øæœßđł", "øæœßđł"},
    {"Rock 4 temps / West-Coast", "rock 4 temps / west-coast"},
    {"zouk\t\tlambada", "zouk lambada"},
}};

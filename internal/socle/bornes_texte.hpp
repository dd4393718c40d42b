#pragma once
// Bounds on the texts a route stores. Counted in code points of the text as the route stores it
// (after its own trimming), so that an accented letter or an emoji counts as one, whatever its bytes.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// The bound of each kind of text: a short label (district, floor, a dance typed by hand), a name or
// a title, a postal address, a free text every member may read, a note only its owner reads.
inline constexpr std::size_t BorneLibelle = 80;
inline constexpr std::size_t BorneNom = 200;
inline constexpr std::size_t BorneAdresse = 300;
inline constexpr std::size_t BorneTextePublic = 2000;
inline constexpr std::size_t BorneNote = 10000;

// Code points of s; an invalid byte counts as one, as everywhere else.
std::size_t PointsDeCode(std::string_view s);
// True when s holds more than borne code points; stops counting at borne + 1, so that a long
// text costs no more than a short one.
bool DepasseBorne(std::string_view s, std::size_t borne);

struct BorneTexte {
  std::string_view Champ{};  // the field's JSON name, as the client sent it
  std::string_view Texte{};
  std::size_t Max = 0;
};

// The refusal text for the first field over its bound ("nom : 200 caractères au plus"), nothing when
// every field is within.
std::optional<std::string> TexteTropLong(std::initializer_list<BorneTexte> champs);
std::string MessageBorne(std::string_view champ, std::size_t borne);

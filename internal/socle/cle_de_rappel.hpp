#pragma once
// The recall key: the comparison form of dance names, teachers, personal places and events.
// The database computes the same key in SQL (velkor_cle), from the same pairs in the same order.
#include <array>
#include <string>
#include <string_view>

struct PaireDiacritique {
  char32_t Lettre = 0;
  char32_t Base = 0;
};

// Lower-case letters with a diacritic and their base letter: Latin-1 first, then Latin Extended-A.
// Letters that do not decompose into a base letter and an accent (ø, æ, œ, ß, đ, ł) are not here.
inline constexpr std::array<PaireDiacritique, 80> registreDiacritiques{{
    {U'à', U'a'}, {U'á', U'a'}, {U'â', U'a'}, {U'ã', U'a'}, {U'ä', U'a'}, {U'å', U'a'}, {U'ç', U'c'}, {U'è', U'e'},
    {U'é', U'e'}, {U'ê', U'e'}, {U'ë', U'e'}, {U'ì', U'i'}, {U'í', U'i'}, {U'î', U'i'}, {U'ï', U'i'}, {U'ñ', U'n'},
    {U'ò', U'o'}, {U'ó', U'o'}, {U'ô', U'o'}, {U'õ', U'o'}, {U'ö', U'o'}, {U'ù', U'u'}, {U'ú', U'u'}, {U'û', U'u'},
    {U'ü', U'u'}, {U'ý', U'y'}, {U'ÿ', U'y'}, {U'ā', U'a'}, {U'ă', U'a'}, {U'ą', U'a'}, {U'ć', U'c'}, {U'ĉ', U'c'},
    {U'ċ', U'c'}, {U'č', U'c'}, {U'ď', U'd'}, {U'ē', U'e'}, {U'ĕ', U'e'}, {U'ė', U'e'}, {U'ę', U'e'}, {U'ě', U'e'},
    {U'ĝ', U'g'}, {U'ğ', U'g'}, {U'ġ', U'g'}, {U'ģ', U'g'}, {U'ĥ', U'h'}, {U'ĩ', U'i'}, {U'ī', U'i'}, {U'ĭ', U'i'},
    {U'į', U'i'}, {U'ĵ', U'j'}, {U'ķ', U'k'}, {U'ĺ', U'l'}, {U'ļ', U'l'}, {U'ľ', U'l'}, {U'ń', U'n'}, {U'ņ', U'n'},
    {U'ň', U'n'}, {U'ō', U'o'}, {U'ŏ', U'o'}, {U'ő', U'o'}, {U'ŕ', U'r'}, {U'ŗ', U'r'}, {U'ř', U'r'}, {U'ś', U's'},
    {U'ŝ', U's'}, {U'ş', U's'}, {U'š', U's'}, {U'ţ', U't'}, {U'ť', U't'}, {U'ũ', U'u'}, {U'ū', U'u'}, {U'ŭ', U'u'},
    {U'ů', U'u'}, {U'ű', U'u'}, {U'ų', U'u'}, {U'ŵ', U'w'}, {U'ŷ', U'y'}, {U'ź', U'z'}, {U'ż', U'z'}, {U'ž', U'z'},
}};

// Lower case, accents of the table removed, white space trimmed and inner runs collapsed to one
// space; invalid UTF-8 bytes become U+FFFD.
std::string CleDeRappel(std::string_view s);

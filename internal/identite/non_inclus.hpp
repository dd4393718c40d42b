#pragma once
// What the personal-data export says it does not carry, in the order it lists it.
#include <array>
#include <string_view>

namespace identite {

inline constexpr std::array<std::string_view, 3> TexteNonInclus{
    "Les octets de tes vidéos : ils ne passent pas par cette copie. Tes fichiers d'origine sont restés sur ton "
    "appareil, et ce qui a été déposé se récupère vidéo par vidéo.",
    "Ton mot de passe : il n'existe nulle part en clair, pas même ici.",
    "Les autres personnes : ni les membres de tes cours, ni les avis déposés par d'autres. Ce sont leurs données, "
    "pas les tiennes.",
};

}  // namespace identite

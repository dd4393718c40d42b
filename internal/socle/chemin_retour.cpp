#include "internal/socle/chemin_retour.hpp"

#include <boost/url.hpp>

std::string CheminRetour(std::string_view texte) {
  if (texte.empty() || texte.front() != '/' || texte.starts_with("//") ||
      texte.find_first_of("\\\r\n") != std::string_view::npos) {
    return "/";
  }
  auto u = boost::urls::parse_uri_reference(texte);
  if (!u || u->has_scheme() || u->has_authority()) { return "/"; }
  std::string chemin(u->encoded_path());
  // "/%2F..." would still be one path here, but keep every result a plain single-slash path.
  if (chemin.empty() || chemin.front() != '/' || chemin.starts_with("//")) { return "/"; }
  return chemin;
}

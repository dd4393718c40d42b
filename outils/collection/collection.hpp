#pragma once
// Tables for reading a dancer's video collection on disk: which files are videos, which words of a
// folder or file name give a level of the notebook, and the file-name patterns that carry a date
// or a dance. The command-line importer reads them; the server only builds them.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace collection {

struct Tables {
  std::set<std::string> Extensions{};               // lower case, without the dot
  std::map<std::string, std::string> Niveaux{};     // a word, lower case and unaccented -> a notebook level
  std::vector<std::string> MotifsDeNom{};           // ECMAScript regular expressions, named in order below
};

// The same tables on every call.
Tables ConstruireTables();

}  // namespace collection

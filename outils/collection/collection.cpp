#include "outils/collection/collection.hpp"

namespace collection {

Tables ConstruireTables() {
  Tables t;
  t.Extensions = {"mp4", "m4v", "mov", "webm", "mkv", "avi", "3gp", "mts"};
  t.Niveaux = {
      {"debutant", "debutant"},      {"debutants", "debutant"},     {"initiation", "debutant"},
      {"niveau1", "debutant"},       {"n1", "debutant"},            {"intermediaire", "intermediaire"},
      {"inter", "intermediaire"},    {"niveau2", "intermediaire"},  {"n2", "intermediaire"},
      {"avance", "avance"},          {"avances", "avance"},         {"confirme", "avance"},
      {"niveau3", "avance"},         {"n3", "avance"},
  };
  t.MotifsDeNom = {
      // 2026-12-15_..., 20261215_...: the capture date at the start of the name.
      R"(^(\d{4})-?(\d{2})-?(\d{2})[ _-])",
      // VID_20261215_203000: a phone's own naming, date and time.
      R"(^(?:VID|PXL|IMG)_(\d{8})_(\d{6}))",
      // "... - bachata - ...": a dance between separators.
      R"([ _-]([a-z]+)[ _-])",
  };
  return t;
}

}  // namespace collection

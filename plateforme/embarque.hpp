#pragma once
// Files built into the executable at build time (see cmake/embarquer.cmake).
#include <span>
#include <string_view>

struct FichierEmbarque {
  std::string_view nom{};
  std::string_view contenu{};
};

// The schema migrations, sorted by file name in byte order.
std::span<const FichierEmbarque> MigrationsEmbarquees();

// The acceptance mode's WebM excerpt: one file.
std::span<const FichierEmbarque> ExtraitRecetteEmbarque();

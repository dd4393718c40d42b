#pragma once
// The rest of an answer made as its client takes it. A handler that would otherwise write a long
// body (a list of thousands of records, the personal-data export) sets its status and headers,
// writes what it has, and hands the answer a source of its next pieces: the listener asks for the
// next one, on a worker, only once the client has taken the last one down to a small window, so
// that what the answer holds is a piece and a window whatever its length and however slowly its
// client reads, and no worker ever waits on a client.
#include <cstddef>
#include <expected>
#include <string>

#include "internal/socle/erreur.hpp"

struct SourceDeReponse {
  virtual ~SourceDeReponse() = default;
  // Appends the answer's next piece to `morceau`, about `voulus` bytes (a record is not split, so a
  // piece may pass it by one). True while more is to come, false once the answer is whole. An error
  // cuts the answer: its client sees it incomplete, never a whole-looking part of it. Each call is a
  // read of its own: no store connection, transaction or snapshot is kept from one to the next (a
  // read begun ahead for a fast client ends by itself, whenever the client takes its piece).
  virtual std::expected<bool, Erreur> Suivant(std::string& morceau, std::size_t voulus) = 0;
  // What the source keeps between two pieces (the ids or order keys of its list, a page), counted
  // with the bytes the answer holds.
  virtual std::size_t Tenus() const { return 0; }
};

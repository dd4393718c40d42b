#pragma once
// The personal-data export as a source of pieces (source_de_reponse.hpp): the document's keys in
// byte order, the head's and every area's, each written when its turn comes from reads of its own,
// a long list a page at a time. No snapshot, transaction or store connection is kept from one
// piece to the next; the account's export mark is held for the source's life and renewed as its
// pieces are read.
#include <chrono>
#include <memory>

#include "internal/socle/contexte.hpp"
#include "internal/socle/source_de_reponse.hpp"
#include "racine/depot/donnees_personnelles.hpp"

class Depot;
struct Compte;

std::unique_ptr<SourceDeReponse> sourceDExport(const Depot& d, Contexte ctx, const Compte& c,
                                               std::chrono::system_clock::time_point genereLe,
                                               std::unique_ptr<MarqueDExport> marque);

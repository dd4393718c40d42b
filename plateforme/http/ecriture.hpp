#pragma once
// An answer written to its socket: the header with the body's part kept in memory at once, then the
// rest of the body read back from disk a piece at a time as the socket takes it, then the shared
// part. A reader that does not read holds one piece of memory, not the whole body.
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <functional>

#include "plateforme/http/cadrage.hpp"

namespace plateforme::ecoute {

// `sortie` and `flux` must outlive the write; `fin` is called once, with the first error if any.
// The stream's delay, set before, bounds the whole.
void EcrireSortie(boost::beast::tcp_stream& flux, Sortie& sortie, std::function<void(boost::beast::error_code)> fin);

}  // namespace plateforme::ecoute

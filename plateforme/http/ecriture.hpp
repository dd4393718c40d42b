#pragma once
// An answer written to its socket: the header with the body's part kept in memory at once, then the
// rest of the body read back from disk a piece at a time as the socket takes it, then the shared
// part. A reader that does not read holds one piece of memory, not the whole body. Each write the
// socket completes is told as it happens, so that what waits on the client is counted down, and a
// client taking bytes keeps its connection however long the answer.
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstddef>
#include <functional>

#include "plateforme/http/cadrage.hpp"

namespace plateforme::ecoute {

// The bytes one write took, on the socket's loop, before the next write starts (the stream's delay
// set there applies to it).
using Pris = std::function<void(std::size_t)>;
using Fin = std::function<void(boost::beast::error_code)>;

// Every byte of `tampons` (whose bytes must outlive the write), then `fin`, once, with the first error.
void EcrireTout(boost::beast::tcp_stream& flux, std::array<boost::asio::const_buffer, 3> tampons, Pris pris, Fin fin);

// `sortie` and `flux` must outlive the write; `fin` is called once, with the first error if any.
void EcrireSortie(boost::beast::tcp_stream& flux, Sortie& sortie, Pris pris, Fin fin);

}  // namespace plateforme::ecoute

#pragma once
// Bytes written to a socket, each write the socket completes told as it happens, so that a client
// taking bytes is seen moving however long the answer.
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstddef>
#include <functional>

namespace plateforme::ecoute {

// The bytes one write took, on the socket's loop, before the next write starts (the stream's delay
// set there applies to it).
using Pris = std::function<void(std::size_t)>;
using Fin = std::function<void(boost::beast::error_code)>;

// Every byte of `tampons` (whose bytes must outlive the write), then `fin`, once, with the first error.
void EcrireTout(boost::beast::tcp_stream& flux, std::array<boost::asio::const_buffer, 3> tampons, Pris pris, Fin fin);

}  // namespace plateforme::ecoute

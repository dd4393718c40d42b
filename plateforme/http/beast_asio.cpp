// Beast and Asio are header libraries compiled separately: their bodies are built here, once,
// instead of in every file that uses them.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>

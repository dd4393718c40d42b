#pragma once
// The part of an answer's body beyond what memory keeps, waiting on disk while its reader takes it.
// A client that reads slowly, or never, then holds a bounded amount of the server's memory however
// long the list it asked for: the rest sits in the page cache, which the kernel may write out, and
// what the reader took leaves the disk as it goes.
#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plateforme {

class ResteSurDisque {
 public:
  // Moves the bytes of `corps` after its first `garder` into an unlinked temporary file, in the
  // system's temporary folder, and leaves `corps` those first bytes; nothing when it has no more.
  // The errno when the file cannot be written whole (a full disk, say): the body then stays whole
  // in memory.
  static std::expected<std::optional<ResteSurDisque>, int> Deporter(std::string& corps, std::size_t garder);

  // An empty file, to which Ajouter appends on one thread while Lire reads on another.
  static std::expected<ResteSurDisque, int> Ouvrir();
  std::expected<void, int> Ajouter(std::string_view octets);

  ResteSurDisque(ResteSurDisque&& autre) noexcept;
  ResteSurDisque& operator=(ResteSurDisque&& autre) noexcept;
  ResteSurDisque(const ResteSurDisque&) = delete;
  ResteSurDisque& operator=(const ResteSurDisque&) = delete;
  ~ResteSurDisque();

  std::size_t Taille() const { return taille_.load(std::memory_order_acquire); }
  // The next bytes, at most `tampon.size()`, in order; 0 once every byte written so far was given;
  // the errno of a failed read.
  std::expected<std::size_t, int> Lire(std::span<char> tampon);
  // The disk's pages under the bytes already read go back (a hole is punched in the file): how many
  // bytes that freed, or the errno where the file system cannot punch one, whose file then keeps
  // every byte until it closes.
  std::expected<std::size_t, int> Liberer();

 private:
  ResteSurDisque(int fd, std::size_t taille) : fd_(fd), taille_(taille) {}
  int fd_ = -1;
  std::atomic<std::size_t> taille_{0};  // published after its bytes are written
  std::size_t lus_ = 0;
  std::size_t liberes_ = 0;
};

}  // namespace plateforme

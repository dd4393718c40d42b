#include "plateforme/http/reste_sur_disque.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace plateforme {

namespace {

// A file that no name reaches, removed by the kernel once closed, even if the process dies. Where
// the file system cannot make one without a name, a named one is unlinked at once.
int FichierAnonyme() {
  std::error_code ec;
  const auto dossier = std::filesystem::temp_directory_path(ec);
  const std::string chemin = ec ? std::string("/tmp") : dossier.string();
  int fd = ::open(chemin.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) { return fd; }
  std::string modele = chemin + "/velkor-reponse-XXXXXX";
  fd = ::mkostemp(modele.data(), O_CLOEXEC);
  if (fd >= 0) { ::unlink(modele.c_str()); }
  return fd;
}

// 0, or the errno of the write that failed (a write that takes nothing means a full disk).
int ToutEcrire(int fd, const char* octets, std::size_t n) {
  while (n > 0) {
    const auto ecrits = ::write(fd, octets, n);
    if (ecrits < 0 && errno == EINTR) { continue; }
    if (ecrits < 0) { return errno; }
    if (ecrits == 0) { return ENOSPC; }
    octets += ecrits;
    n -= static_cast<std::size_t>(ecrits);
  }
  return 0;
}

}  // namespace

std::expected<std::optional<ResteSurDisque>, int> ResteSurDisque::Deporter(std::string& corps, std::size_t garder) {
  if (corps.size() <= garder) { return std::nullopt; }
  const int fd = FichierAnonyme();
  if (fd < 0) { return std::unexpected(errno); }
  const std::size_t taille = corps.size() - garder;
  if (const int e = ToutEcrire(fd, corps.data() + garder, taille); e != 0) {
    ::close(fd);
    return std::unexpected(e);
  }
  // A copy of the kept bytes rather than a shrink: the whole body's allocation goes back now.
  std::string(corps.data(), garder).swap(corps);
  return ResteSurDisque(fd, taille);
}

std::expected<ResteSurDisque, int> ResteSurDisque::Ouvrir() {
  const int fd = FichierAnonyme();
  if (fd < 0) { return std::unexpected(errno); }
  return ResteSurDisque(fd, 0);
}

std::expected<void, int> ResteSurDisque::Ajouter(std::string_view octets) {
  const std::size_t taille = taille_.load(std::memory_order_relaxed);
  std::size_t ecrits = 0;
  while (ecrits < octets.size()) {
    const auto n = ::pwrite(fd_, octets.data() + ecrits, octets.size() - ecrits, static_cast<off_t>(taille + ecrits));
    if (n < 0 && errno == EINTR) { continue; }
    if (n < 0) { return std::unexpected(errno); }
    if (n == 0) { return std::unexpected(ENOSPC); }
    ecrits += static_cast<std::size_t>(n);
  }
  taille_.store(taille + ecrits, std::memory_order_release);
  return {};
}

ResteSurDisque::ResteSurDisque(ResteSurDisque&& autre) noexcept
    : fd_(std::exchange(autre.fd_, -1)), taille_(autre.taille_.load()), lus_(autre.lus_), liberes_(autre.liberes_) {}

ResteSurDisque& ResteSurDisque::operator=(ResteSurDisque&& autre) noexcept {
  if (this != &autre) {
    if (fd_ >= 0) { ::close(fd_); }
    fd_ = std::exchange(autre.fd_, -1);
    taille_.store(autre.taille_.load());
    lus_ = autre.lus_;
    liberes_ = autre.liberes_;
  }
  return *this;
}

ResteSurDisque::~ResteSurDisque() {
  if (fd_ >= 0) { ::close(fd_); }
}

std::expected<std::size_t, int> ResteSurDisque::Lire(std::span<char> tampon) {
  const std::size_t voulus = std::min(tampon.size(), taille_.load(std::memory_order_acquire) - lus_);
  if (voulus == 0) { return 0; }
  while (true) {
    const auto n = ::pread(fd_, tampon.data(), voulus, static_cast<off_t>(lus_));
    if (n < 0 && errno == EINTR) { continue; }
    if (n < 0) { return std::unexpected(errno); }
    if (n == 0) { return std::unexpected(EIO); }  // the file is shorter than what was written
    lus_ += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
  }
}

}  // namespace plateforme

namespace plateforme {

std::expected<std::size_t, int> ResteSurDisque::Liberer() {
  // Whole pages only: the one the reader stands in still holds bytes it has not read.
  constexpr std::size_t kPage = 4096;
  const std::size_t jusqua = lus_ / kPage * kPage;
  if (jusqua <= liberes_) { return 0; }
  if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(liberes_),
                  static_cast<off_t>(jusqua - liberes_)) != 0) {
    return std::unexpected(errno);
  }
  return jusqua - std::exchange(liberes_, jusqua);
}

}  // namespace plateforme

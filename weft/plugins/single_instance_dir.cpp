// The rendezvous folder: where it lies, and holding it open once checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "weft/env.hpp"
#include "weft/paths.hpp"
#include "weft/single_instance.hpp"

namespace weft::single_instance {

namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Passes only a folder owned by `uid` with no group or other permission bits: mode 0700 passes,
// 0750 fails as open to other users. It is fed both lstat results and fstat of an opened
// descriptor.
Result<void> check_status(const std::filesystem::path& dir, const struct stat& st, uid_t uid) {
  if (!S_ISDIR(st.st_mode)) return make_error(dir.string() + " is not a folder");
  if (st.st_uid != uid) return make_error(dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0) return make_error(dir.string() + " is open to other users");
  return {};
}

// The folder of the rendezvous when the runtime folder will not do: the application's own folder
// in the local data folder, which lies in the user's home unless the user says otherwise.
Result<std::filesystem::path> fallback_dir(std::string_view identifier) {
  auto app_dir = app_local_data_dir(identifier);
  if (!app_dir) return tl::unexpected(app_dir.error());
  std::error_code ec;
  // Makes every missing parent; a folder that already exists is not an error.
  std::filesystem::create_directories(*app_dir, ec);
  if (ec) return make_error(app_dir->string() + ": " + ec.message());
  std::filesystem::path dir = *app_dir / "instance";
  // A new folder is made private from the start, and an existing one is accepted here because the
  // caller opens and checks it afterwards.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return make_error(errno_text(dir.string()));
  return dir;
}

}  // namespace

// lstat judges a link in the folder's place as the link itself, so it fails the folder test.
Result<void> check_private_dir(const std::filesystem::path& dir, uid_t uid) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return make_error(errno_text(dir.string()));
  return check_status(dir, st, uid);
}

Result<PrivateDir> PrivateDir::open(const std::filesystem::path& dir, uid_t uid) {
  // O_NOFOLLOW: a link in the folder's place is refused, not followed.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // O_DIRECTORY gives ENOTDIR for a non-folder and O_NOFOLLOW gives ELOOP for a link, and both
    // read the same.
    if (errno == ENOTDIR || errno == ELOOP) return make_error(dir.string() + " is not a folder");
    return make_error(errno_text(dir.string()));
  }
  struct stat st {};
  // The status comes from the opened descriptor, so it describes the folder actually held, not
  // whatever the path may name later.
  if (::fstat(fd, &st) != 0) {
    // errno is read into the message before close, which may change it.
    auto error = errno_text(dir.string());
    ::close(fd);
    return make_error(error);
  }
  if (auto ok = check_status(dir, st, uid); !ok) {
    ::close(fd);
    return tl::unexpected(ok.error());
  }
  return PrivateDir(fd, dir);
}

// The source keeps -1, so its destructor closes nothing.
PrivateDir::PrivateDir(PrivateDir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PrivateDir::~PrivateDir() {
  if (fd_ >= 0) ::close(fd_);
}

// A second descriptor on the same folder, closed on exec, with the same path; each object closes
// its own.
Result<PrivateDir> PrivateDir::duplicate() const {
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return make_error(errno_text(path_.string()));
  return PrivateDir(fd, path_);
}

// True only when the path, not followed if it is a link, still names the very folder held (same
// device and inode); false if either status call fails.
bool PrivateDir::at_its_path() const {
  struct stat mine {};
  struct stat named {};
  return ::fstat(fd_, &mine) == 0 && ::lstat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

// Prefers the /proc/self/fd form, which reaches the held folder whatever its path now names, but
// only once a stat through it lands on that folder. Either form must be strictly shorter than
// sun_path to leave room for its terminating NUL: where sun_path holds 108 bytes, a 107-character
// address fits and a 108-character one does not.
Result<std::string> PrivateDir::socket_address(std::string_view name) const {
  constexpr std::size_t limit = sizeof(sockaddr_un::sun_path);
  std::string through_fd = "/proc/self/fd/" + std::to_string(fd_);
  struct stat mine {};
  struct stat seen {};
  // /proc may be missing (a bare chroot); then only the full path is left.
  if (::fstat(fd_, &mine) == 0 && ::stat(through_fd.c_str(), &seen) == 0 && mine.st_dev == seen.st_dev &&
      mine.st_ino == seen.st_ino) {
    std::string address = through_fd + "/" + std::string(name);
    if (address.size() < limit) return address;
  }
  std::string full = (path_ / std::string(name)).string();
  if (full.size() < limit) return full;
  return make_error("the rendezvous path " + full + " is too long for a socket");
}

Result<PrivateDir> rendezvous_dir(std::string_view identifier) {
  uid_t uid = ::geteuid();
  // The runtime folder is used only when the variable is absolute and the folder passes every
  // check; any failure there falls through quietly to the fallback.
  if (auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/'))
    if (auto dir = PrivateDir::open(*runtime, uid)) return std::move(*dir);
  auto dir = fallback_dir(identifier);
  if (!dir) return tl::unexpected(dir.error());
  return PrivateDir::open(*dir, uid);
}

}  // namespace weft::single_instance

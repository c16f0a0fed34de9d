# Shared by the README's commands: install Debian packages that are missing, and the build settings.

HALVET_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HALVET_JOBS=${HALVET_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Installs each named Debian package that is not installed yet; asks for root through sudo when needed.
halvet_install_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

HALVET_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev qt6-base-dev)
# The Python module, for Debian's own python3.
HALVET_BUILD_PACKAGES+=(python3 python3-dev pybind11-dev)
# python3 and the packages after it: the tool against configparser on the settings files those
# packages install; systemd's units and .desktop files come with every Debian machine.
HALVET_TEST_PACKAGES=(clang-format fonts-ipafont-gothic clang libclang-rt-14-dev
  python3 php-cli mariadb-common samba-common mc-data pylint)
# The tool's tests: its manual page and completion, the Debian package (cpack's DEB generator runs
# `file`), what reads its output.
HALVET_TEST_PACKAGES+=(man-db bash-completion patch git dpkg-dev file)
# The Python module's tests.
HALVET_TEST_PACKAGES+=(python3-pytest)
# tests/dialects: each dialect against its own program, on the files of these packages: MariaDB's
# my_print_defaults and the .cnf files of its client and server (the server, 100 MB installed, for
# its two files), Samba's testparm, PHP's modules and their conf.d files, GLib's key files for
# Debian's python3, and systemd's units (a container may lack them). Wine and MinGW, for the Win32
# profile functions, come with the Windows packages.
HALVET_TEST_PACKAGES+=(mariadb-client-core mariadb-client mariadb-server samba-common-bin
  php8.2-cli php8.2-bcmath php8.2-curl php8.2-gd php8.2-intl php8.2-mbstring php8.2-mysql
  php8.2-sqlite3 php8.2-xml python3-gi gir1.2-glib-2.0 systemd)
# Debian's packages are checked by lintian; the Ansible module runs under Debian's ansible-core, and
# beside community.general's ini_file from the package ansible (17 MB to fetch, 260 MB installed).
HALVET_TEST_PACKAGES+=(lintian ansible-core ansible)
HALVET_LINT_PACKAGES=(clang-format clang-tidy)
# The Windows build: MinGW-w64 (posix threads, for std::thread) and Wine to run its tests.
HALVET_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64)
# The demonstration window: a Japanese Gothic face, and a virtual X display for machines without one.
HALVET_DEMO_PACKAGES=(fonts-ipafont-gothic xvfb xauth)
# Only for bench/compare: Google Benchmark, the peer libraries and tools.
HALVET_BENCH_PACKAGES=(libbenchmark-dev libsimpleini-dev libinih-dev crudini python3)
# bench/floors: the system calls of the small-file rows; the static floor links glibc statically.
HALVET_BENCH_PACKAGES+=(strace libc6-dev)
# bench/python_compare.py: the module beside configparser and iniparse.
HALVET_BENCH_PACKAGES+=(python3-iniparse)

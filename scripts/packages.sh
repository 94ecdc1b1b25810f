# Sourced by scripts/test and scripts/demo: the Debian packages the build needs
# (with arm=1 also the cross build's), the list of those missing (missing, and
# update=1 when apt must update first), and install_missing, which installs them.
# shellcheck shell=bash
packages=(cmake ninja-build ccache g++ clang libboost-dev libspdlog-dev libfmt-dev nlohmann-json3-dev
          libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless)
# The armhf -dev packages are multiarch: they install beside the host ones.
arm_packages=(g++-arm-linux-gnueabihf qemu-user-static libboost-dev:armhf libspdlog-dev:armhf
              libfmt-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf)
[ "$arm" = 1 ] && packages+=("${arm_packages[@]}")
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
  [ "${CI:-}" = true ] && SUDO="sudo -n"
fi
update=0
if [ "$arm" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "adding the armhf architecture to dpkg"
  $SUDO dpkg --add-architecture armhf
  update=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Run through timed, where set -e does not apply: every failure returns.
install_missing() {
  $SUDO apt-get update || return
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  local apt=(apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600)
  # A package of the other architecture that is not co-installable would make
  # apt remove the host's; refuse rather than lose it.
  local removals
  removals=$(DEBIAN_FRONTEND=noninteractive $SUDO "${apt[@]}" -s "${missing[@]}") || return
  removals=$(grep '^Remv' <<<"$removals" || true)
  if [ -n "$removals" ]; then
    echo "installing ${missing[*]} would remove:" >&2
    echo "$removals" >&2
    return 1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO "${apt[@]}" "${missing[@]}"
}


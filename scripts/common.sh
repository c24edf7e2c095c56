# Shared by the scripts: the Debian packages the project needs, and how a build is configured.
# shellcheck shell=bash

TAVO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TAVO_JOBS="${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}"

TAVO_PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libasound2-dev libfluidsynth-dev fluid-soundfont-gm
    xvfb xauth xdotool desktop-file-utils shared-mime-info
)

# Installs whatever package of the list is missing; never prompts.
tavo_install_packages() {
    local missing=()
    local p
    for p in "${TAVO_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# tavo_build DIR [cmake options...]: configures once with Ninja, then builds.
tavo_build() {
    local dir="$1"
    shift
    local werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    cmake -S "$TAVO_ROOT" -B "$dir" -G Ninja -DTAVO_WERROR="$werror" "$@" >/dev/null
    cmake --build "$dir" --parallel "$TAVO_JOBS"
}

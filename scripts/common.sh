# Shared by the scripts: the Debian packages the project needs, and how a build is configured.
# shellcheck shell=bash

TAVO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TAVO_JOBS="${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}"

TAVO_PACKAGES=(
    cmake ninja-build g++ clang clang-format pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libasound2-dev libfluidsynth-dev fluid-soundfont-gm libsystemd-dev
    xvfb xauth xdotool desktop-file-utils shared-mime-info
    libsmf-dev
)

# The sanitizer and fuzzer runtimes of the installed clang: libclang-rt-<major>-dev, with the
# major version read from `clang --version`; Debian's default-version package without clang.
tavo_clang_runtime_package() {
    local major
    major="$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)"
    if [ -n "$major" ]; then
        printf 'libclang-rt-%s-dev\n' "$major"
    else
        printf 'libclang-rt-dev\n'
    fi
}

# Installs whichever of the named packages is missing; never prompts.
tavo_install_missing() {
    local missing=()
    local p
    for p in "$@"; do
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

# Installs whatever package of the list is missing, then the runtimes of the clang that is now
# installed (whichever version the system's clang is).
tavo_install_packages() {
    tavo_install_missing "${TAVO_PACKAGES[@]}"
    tavo_install_missing "$(tavo_clang_runtime_package)"
}

# tavo_configure DIR [cmake options...]: configures the build folder with Ninja.
tavo_configure() {
    local dir="$1"
    shift
    local werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    cmake -S "$TAVO_ROOT" -B "$dir" -G Ninja -DTAVO_WERROR="$werror" "$@" >/dev/null
}

# tavo_build DIR [cmake options...]: configures once with Ninja, then builds everything.
tavo_build() {
    tavo_configure "$@"
    cmake --build "$1" --parallel "$TAVO_JOBS"
}

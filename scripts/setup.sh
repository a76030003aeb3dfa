# Sourced by the scripts: installs the Debian packages the build needs.
torvan_packages=(build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
                 libgtest-dev libgmock-dev libbenchmark-dev libmimalloc-dev bison liblua5.4-dev
                 lua5.4 libpugixml-dev)
# The LuaJIT benchmark's yardstick (its interpreter's library).
torvan_packages+=(libluajit-5.1-2)
# The linker (cmake/Torvan.cmake takes lld when it is there).
torvan_packages+=(lld)
# clang's tools: the sanitizers name source lines through llvm-symbolizer,
# and CMake archives with llvm-ar when it builds with clang.
torvan_packages+=(llvm)
# The world-transform benchmark's yardstick.
torvan_packages+=(libopenscenegraph-dev)
# The window layer (platform/window), and the error window's text: FreeType,
# fontconfig and a fixed-width font for it to find.
torvan_packages+=(libsdl2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core)
# The graphics layer (platform/graphics): OpenGL through libepoxy, EGL with
# Mesa's vendor library, and Mesa's software rasteriser (llvmpipe).
torvan_packages+=(libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri)
# The reliable-delivery and RPC round-trip benchmarks' yardstick.
torvan_packages+=(libenet-dev)
# The path-search benchmarks' yardsticks.
torvan_packages+=(libboost-graph-dev librecast-dev)
# The matchmaking layer's HTTP requests (platform/matchmaking) and the
# stand-in service's password hashes (tools/matchmaking_service).
torvan_packages+=(libcurl4-openssl-dev libssl-dev)
# The stored-pointer check (scripts/check-stored-pointers): libclang for
# the system Python.
torvan_packages+=(python3-clang-14)
# The two-process network test's private network namespace (unshare, ip).
torvan_packages+=(util-linux iproute2)
# The crash dialog's test: a virtual X server, and xwininfo to find the
# dialog on it.
torvan_packages+=(xvfb xauth x11-utils)
# The rigid-body kit (platform/rigid_body), the system volume (platform/volume) and
# the sound device (OpenAL Soft).
torvan_packages+=(libbullet-dev libasound2-dev libopenal-dev)
# The video library (platform/video): FFmpeg's demuxers, decoders and
# picture converter.
torvan_packages+=(libavformat-dev libavcodec-dev libswscale-dev)
# The fluid neighbour-search benchmark's yardstick (header only).
torvan_packages+=(libnanoflann-dev)
# The script-value serialiser benchmark's yardstick (header only).
torvan_packages+=(libmsgpack-cxx-dev)

torvan_install_packages() {
  local missing=()
  for package in "${torvan_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# The optimised build that scripts/test runs its second stage in and
# scripts/demo builds the engine in: one folder, one configuration, so
# neither compiles what the other already did. Its files are compiled in
# unity batches; the first stage of scripts/test compiles each on its own.
torvan_release_dir=${TORVAN_RELEASE_BUILD_DIR:-build/release}
torvan_configure_release() {
    torvan_configure "$torvan_release_dir" g++ -DCMAKE_BUILD_TYPE=Release -DTORVAN_UNITY_BUILD=ON \
        -DTORVAN_BENCH=ON -DTORVAN_FUZZ_REPLAY=OFF -DTORVAN_WERROR=OFF
}

# torvan_configure DIR COMPILER CMAKE_ARGS...: configures DIR with the C++
# compiler named (g++ or clang++), afresh when DIR was made with another.
torvan_configure() {
    local dir=$1 cxx=$2
    shift 2
    local cc=${cxx/++/}
    [[ $cc == g ]] && cc=gcc
    local fresh=()
    if [[ -f $dir/CMakeCache.txt ]] &&
        ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$(command -v "$cxx")\$" "$dir/CMakeCache.txt"; then
        fresh=(--fresh)
    fi
    CC=$cc CXX=$cxx cmake "${fresh[@]}" -S . -B "$dir" -G Ninja "$@" >/dev/null
}

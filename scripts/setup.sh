# Sourced by the scripts: installs the Debian packages the build needs.
torvan_packages=(build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
                 libgtest-dev libgmock-dev libbenchmark-dev libmimalloc-dev bison liblua5.4-dev
                 lua5.4 libpugixml-dev)
# The linker (cmake/Torvan.cmake takes lld when it is there).
torvan_packages+=(lld)
# The world-transform benchmark's yardstick.
torvan_packages+=(libopenscenegraph-dev)
# The window layer (platform/window).
torvan_packages+=(libsdl2-dev)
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
# The two-process network test's private network namespace (unshare, ip).
torvan_packages+=(util-linux iproute2)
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

#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Fast and silent when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librtaudio-dev libjack-jackd2-dev jackd2 libasound2-dev
  libsdl2-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core fonts-liberation2 xdg-utils
  xvfb xauth xdotool x11-utils openbox libsoxr-dev qemu-user
  libsndfile1-dev libminizip-dev zlib1g-dev libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libicu-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# jackd2 asks whether to enable real-time priority; answer no without a prompt.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

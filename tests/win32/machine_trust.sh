#!/bin/sh
# machine_trust.sh PROGRAM ARGS…: runs a Windows test program under Wine on a machine that trusts a
# test authority made here. Wine builds the Windows root store from the Linux machine's bundle, so
# the program runs in a mount namespace of its own in which that bundle has the authority added.
# The program finds, in the folder named by KORVALE_MACHINE_CA (a Windows path):
#   cert.pem, key.pem   a server certificate for 127.0.0.1 (and downloads.example, the host a
#                       TLS-inspecting proxy stands in for) issued by the authority
#   unrelated.pem       a self-signed certificate that vouches for nothing else
# Exits 77 (CTest: skipped) where no mount namespace can be made (it needs root).
set -eu
bundle=/etc/ssl/certs/ca-certificates.crt
if ! unshare -m true 2>/dev/null; then
  echo "no mount namespace can be made here (it needs root): skipped"
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
quiet() { "$@" >/dev/null 2>&1; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvale Test Authority" \
  -keyout "$dir/ca.key" -out "$dir/ca.pem"
quiet openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$dir/key.pem" \
  -out "$dir/server.csr"
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:downloads.example\n' >"$dir/server.ext"
quiet openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
  -CAcreateserial -days 2 -extfile "$dir/server.ext" -out "$dir/cert.pem"
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=unrelated \
  -keyout "$dir/unrelated.key" -out "$dir/unrelated.pem"
cat "$bundle" "$dir/ca.pem" >"$dir/bundle.crt"

export KORVALE_MACHINE_CA="Z:$(echo "$dir" | tr / '\\')"
# The namespace's mounts are private: the machine's own bundle is never touched.
unshare -m sh -c 'mount --bind "$1" "$2" && shift 2 && exec wine "$@"' sh "$dir/bundle.crt" \
  "$bundle" "$@"
